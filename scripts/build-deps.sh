#!/usr/bin/env bash
# Builds the static Windows libraries Korvalen links against (TinyXML, libntfs-3g without
# device I/O, wxWidgets base without GUI) from Debian's source packages, once per mingw-w64
# triple and Debian source version:
#
#   ${KORVALEN_DEPS_DIR:-$HOME/.cache/korvalen-deps}/<triple>/<package>-<version>/{include,lib}
#
# A folder counts only once its stamp file, written last, exists; it holds a fingerprint of
# the build recipe, so a changed recipe rebuilds and a complete folder is reused.
# cmake/deps.cmake reads the same folders.
#
# Usage: scripts/build-deps.sh [TRIPLE...]    (default: i686-w64-mingw32 x86_64-w64-mingw32)
#
# Debian packages it needs:
#   g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix
#   g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
#   autoconf automake libtool pkg-config dpkg-dev
# and a deb-src entry for apt, which it adds (as root) when there is none.
set -euo pipefail

readonly PACKAGES=(tinyxml ntfs-3g wxwidgets3.2)
declare -A BUILDERS=([tinyxml]=build_tinyxml [ntfs-3g]=build_ntfs3g [wxwidgets3.2]=build_wxbase)
readonly STAMP=.build-complete
SHIM_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")/deps/ntfs3g-mingw" && pwd)
DEPS_DIR=$(realpath -m "${KORVALEN_DEPS_DIR:-$HOME/.cache/korvalen-deps}")
WORK_DIR=$DEPS_DIR/work
LOG_DIR=$DEPS_DIR/logs
DOWNLOAD_DIR=$DEPS_DIR/downloads
JOBS=$(nproc)

die() {
  echo "build-deps: $*" >&2
  exit 1
}

# ---- sources ---------------------------------------------------------------------------

has_deb_src() {
  apt-cache showsrc --only-source tinyxml 2>/dev/null | grep -q '^Version:'
}

# Source packages come from the same archive as the machine's binary packages.
ensure_deb_src() {
  has_deb_src && return
  local machine=/etc/apt/sources.list.d/debian.sources
  local ours=/etc/apt/sources.list.d/korvalen-deb-src.sources
  [[ $(id -u) -eq 0 ]] || die "apt has no deb-src entry; as root, copy $machine with 'Types: deb-src' and run apt-get update"
  [[ -f $machine ]] || die "apt has no deb-src entry and $machine is missing"
  sed 's/^Types:.*/Types: deb-src/' "$machine" >"$ours"
  apt-get update -q >>"$LOG_DIR/apt.log" 2>&1 || die "apt-get update failed: see $LOG_DIR/apt.log"
  has_deb_src || die "apt still lists no source packages after adding $ours"
}

# Versions of a source package apt knows, newest first.
source_versions() {
  local version i sorted=()
  while read -r version; do
    i=0
    while ((i < ${#sorted[@]})) && dpkg --compare-versions "${sorted[i]}" gt "$version"; do
      i=$((i + 1))
    done
    sorted=("${sorted[@]:0:i}" "$version" "${sorted[@]:i}")
  done < <(apt-cache showsrc --only-source "$1" | sed -n 's/^Version: //p' | sort -u)
  printf '%s\n' "${sorted[@]}"
}

dsc_file() { echo "$DOWNLOAD_DIR/${1}_${2#*:}.dsc"; }

# True when the .dsc and every file it lists are downloaded.
dsc_complete() {
  local dsc=$1 file
  [[ -f $dsc ]] || return 1
  while read -r file; do
    [[ -f $DOWNLOAD_DIR/$file ]] || return 1
  done < <(awk '/^Files:/ { on = 1; next } /^[^ ]/ { on = 0 } on { print $3 }' "$dsc")
}

fetch_source() {
  local package=$1 version=$2
  dsc_complete "$(dsc_file "$package" "$version")" && return
  (cd "$DOWNLOAD_DIR" && apt-get source --download-only -q "$package=$version") >>"$LOG_DIR/download.log" 2>&1
}

install_dir() { echo "$DEPS_DIR/$1/$2-${3#*:}"; }

# What a build depends on besides the source: the functions that make it and the shim.
recipe_id() {
  local package=$1
  {
    declare -f prepare_source "${BUILDERS[$package]}"
    if [[ $package == ntfs-3g ]]; then cat "$SHIM_DIR"/*; fi
  } | sha256sum | cut -c1-16
}

is_built() {
  local stamp
  stamp=$(install_dir "$1" "$2" "$3")/$STAMP
  [[ -f $stamp && $(<"$stamp") == "${RECIPES[$2]}" ]]
}

built_for_all() {
  local package=$1 version=$2 triple
  for triple in "${TRIPLES[@]}"; do
    is_built "$triple" "$package" "$version" || return 1
  done
}

# The newest version that is already built or whose source can be fetched: an archive
# sometimes lists a security update whose source files it no longer serves.
choose_version() {
  local package=$1 version
  for version in $(source_versions "$package"); do
    if built_for_all "$package" "$version" || fetch_source "$package" "$version"; then
      echo "$version"
      return
    fi
    echo "$package $version: source not downloadable, trying an older version" >>"$LOG_DIR/download.log"
  done
  die "no downloadable source for $package: see $LOG_DIR/download.log"
}

source_dir() { echo "$WORK_DIR/src/$1-${2#*:}"; }

# Unpacks (with Debian's patches) into the work folder, shared by all triples.
prepare_source() {
  local package=$1 version=$2 src
  src=$(source_dir "$package" "$version")
  rm -rf "$src"
  mkdir -p "$(dirname "$src")"
  dpkg-source -x "$(dsc_file "$package" "$version")" "$src"
  if [[ $package == ntfs-3g ]]; then
    # compat.h empties __attribute__ for every Windows build, which drops __packed__ and
    # gives the library's on-disk structures other sizes than its users see (boot sector
    # 520 bytes instead of 512). Only compilers without __attribute__ need that.
    sed -i 's|^#define __attribute__(X).*|#ifndef __GNUC__\n&\n#endif|' "$src/include/ntfs-3g/compat.h"
    (cd "$src" && autoreconf -fi)
  fi
}

# ---- one package for one triple (runs in the build folder, output goes to its log) ----

build_tinyxml() {
  local src=$1 prefix=$2 triple=$3 unit
  # Debian's patch makes tinyxml.h always use the STL; the library must agree.
  for unit in tinyxml tinyxmlparser tinyxmlerror; do
    "$triple-g++-posix" -O2 -DTIXML_USE_STL -c "$src/$unit.cpp" -o "$unit.o"
  done
  mkdir -p "$prefix/include" "$prefix/lib"
  "$triple-ar" rcs "$prefix/lib/libtinyxml.a" tinyxml.o tinyxmlparser.o tinyxmlerror.o
  install -m 644 "$src/tinyxml.h" "$prefix/include/"
}

build_ntfs3g() {
  local src=$1 prefix=$2 triple=$3
  "$src/configure" --host="$triple" --prefix="$prefix" \
    CC="$triple-gcc-posix" CFLAGS=-O2 --disable-dependency-tracking \
    --disable-shared --enable-static --disable-ntfs-3g --disable-ntfsprogs --disable-plugins \
    --disable-device-default-io-ops --disable-mtab --disable-ldconfig --without-uuid --without-hd
  # The shim stands in for POSIX bits mingw-w64 lacks. It is given to make, not configure,
  # so configure still sees the real system (its empty syslog.h would fool HAVE_SYSLOG_H).
  local cppflags="-include $SHIM_DIR/posix-shim.h -I$SHIM_DIR -D__timespec_defined -D_FILE_OFFSET_BITS=64"
  make -j"$JOBS" -C libntfs-3g CPPFLAGS="$cppflags"
  make -C include install
  mkdir -p "$prefix/lib"
  install -m 644 libntfs-3g/.libs/libntfs-3g.a "$prefix/lib/"
}

build_wxbase() {
  local src=$1 prefix=$2 triple=$3
  "$src/configure" --host="$triple" --prefix="$prefix" \
    CC="$triple-gcc-posix" CXX="$triple-g++-posix" \
    --disable-dependency-tracking \
    --disable-gui --disable-shared --with-msw --without-zlib --without-expat \
    --without-regex --without-liblzma --without-libcurl --without-libiconv \
    --disable-sockets --without-subdirs --disable-debug_info \
    --disable-all-features --enable-threads --enable-baseevtloop --enable-log --enable-longlong \
    --enable-unicode --enable-exceptions --enable-dynlib --enable-dynamicloader
  make -j"$JOBS" install_baselib
  # wx's own install leaves out wx/msw/*.h without the GUI, yet the base headers need
  # them: take the whole header tree, with the configured setup.h where wx/platform.h
  # looks for it.
  mkdir -p "$prefix/include"
  cp -R "$src/include/wx" "$prefix/include/"
  cp -R lib/wx/include/*/wx/. "$prefix/include/wx/"
}

build_package() {
  local triple=$1 package=$2 version=$3 prefix build log start
  prefix=$(install_dir "$triple" "$package" "$version")
  if is_built "$triple" "$package" "$version"; then
    echo "$triple: $package $version reused"
    return
  fi
  build=$WORK_DIR/$triple/$package
  log=$LOG_DIR/$triple-$package.log
  start=$SECONDS
  rm -rf "$prefix" "$build"
  mkdir -p "$build"
  (
    cd "$build"
    "${BUILDERS[$package]}" "$(source_dir "$package" "$version")" "$prefix" "$triple"
  ) >"$log" 2>&1 &
  if ! wait $!; then
    tail -n 15 "$log" >&2
    die "$triple: $package $version failed: see $log"
  fi
  echo "${RECIPES[$package]}" >"$prefix/$STAMP"
  rm -rf "$build"
  echo "$triple: $package $version built ($((SECONDS - start)) s)"
}

build_triple() {
  local triple=$1 package
  for package in "${PACKAGES[@]}"; do
    build_package "$triple" "$package" "${VERSIONS[$package]}"
  done
}

# ---- main ------------------------------------------------------------------------------

TRIPLES=("$@")
((${#TRIPLES[@]})) || TRIPLES=(i686-w64-mingw32 x86_64-w64-mingw32)

for triple in "${TRIPLES[@]}"; do
  if ! command -v "$triple-g++-posix" >/dev/null || ! command -v "$triple-gcc-posix" >/dev/null; then
    die "no $triple-gcc-posix/$triple-g++-posix: install the mingw-w64 -posix compilers listed at the top of $0"
  fi
done
for tool in autoreconf libtoolize pkg-config dpkg-source apt-get flock; do
  command -v "$tool" >/dev/null || die "$tool is missing: install the packages listed at the top of $0"
done

mkdir -p "$WORK_DIR" "$LOG_DIR" "$DOWNLOAD_DIR"
exec 9>"$DEPS_DIR/.lock"
if ! flock -n 9; then
  echo "build-deps: waiting for another run to finish"
  flock 9
fi

ensure_deb_src

declare -A VERSIONS RECIPES
: >"$LOG_DIR/download.log"
for package in "${PACKAGES[@]}"; do
  RECIPES[$package]=$(recipe_id "$package")
  VERSIONS[$package]=$(choose_version "$package")
  if ! built_for_all "$package" "${VERSIONS[$package]}"; then
    log=$LOG_DIR/prepare-$package.log
    prepare_source "$package" "${VERSIONS[$package]}" >"$log" 2>&1 &
    wait $! || die "unpacking $package ${VERSIONS[$package]} failed: see $log"
  fi
done

# The triples build side by side: configure scripts run on one core, so two at once
# keep both busy.
pids=()
for triple in "${TRIPLES[@]}"; do
  build_triple "$triple" &
  pids+=($!)
done
failed=0
for pid in "${pids[@]}"; do
  wait "$pid" || failed=1
done
((failed == 0)) || exit 1

rm -rf "$WORK_DIR"
