#!/bin/bash
# Installs every Debian package that building and testing Korvalen needs (run as root).
set -eu
export DEBIAN_FRONTEND=noninteractive
packages=(
  # compilers and build tools
  cmake ninja-build clang-14 libclang-rt-14-dev pkg-config ccache
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  # dependencies: native -dev packages, and what building them for mingw from source needs
  googletest libgtest-dev libtinyxml-dev ntfs-3g-dev autoconf automake libtool dpkg-dev
  # Wine and a display for the Windows tests
  wine wine64 wine32:i386 xvfb xauth fonts-wine imagemagick
  # fixture tools
  fdisk gdisk dosfstools mtools ntfs-3g exfatprogs e2fsprogs xfsprogs btrfs-progs jfsutils
  reiserfsprogs gfs2-utils cryptsetup-bin hfsutils makefs xorriso libimage-exiftool-perl xxd
  python3 util-linux fusefat exfat-fuse
  # a PC emulator that runs the MBR boot code
  qemu-system-x86
  # document fixtures
  zip unzip ghostscript qpdf libgsf-bin openssl xz-utils binutils tzdata
  # format samples made at test time
  gnupg libarchive-tools bzip2 gcab sqlite3 arj wimtools
  # sound samples made at test time
  sox lame wavpack
  # picture and font fixtures (imagemagick is listed above)
  fonts-dejavu-core
  # the build renders the pictograms from their SVG sources
  librsvg2-bin
)
# wine32 needs the i386 architecture (its tests run only where 32-bit programs can run).
dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  apt-get update -q >/dev/null
  apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
fi
echo "setup: ${#packages[@]} packages present"
