#!/bin/bash
# Sets up a Debian 12 machine (as root), builds the dependencies and all three builds, runs every
# test of every build and prints a summary. Exits non-zero on any failure, and when no Windows
# build could run its tests under Wine. Tests that did not run are never counted as passed.
#   KORVALEN_WINE32=yes|no      forces the answer to "does 32-bit Wine run here?"
#   KORVALEN_FUZZ_BUDGET=SECONDS the short fuzz runs' time, shared by all targets (default 120)
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)
logs="$root/build/logs"
mkdir -p "$logs"
passed=0 failed=0 skipped=0 problems=() built=() summary=()

fail_step() { problems+=("$1"); failed=$((failed + 1)); }

# Adds one build's totals from ctest's closing line ("N% tests passed, F tests failed out of T"),
# taking the skipped tests of its "did not run" list out of the passed ones.
count_ctest() {
  local log=$1 preset=$2 line total bad skip
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
  if [ -z "$line" ]; then
    if grep -q 'No tests were found' "$log"; then fail_step "$preset: no tests were found"; else
      fail_step "$preset: ctest did not finish (see $log)"; fi
    return
  fi
  total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
  bad=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$line")
  skip=$(sed -n '/The following tests did not run:/,/^$/p' "$log" | grep -cE '\((Skipped|Disabled)\)$')
  passed=$((passed + total - bad - skip))
  failed=$((failed + bad))
  skipped=$((skipped + skip))
  [ "$bad" -eq 0 ] || problems+=("$preset: $bad failed (see $log)")
  # Each failed test by name, so a run's summary alone says what to look at.
  while read -r name; do problems+=("$preset: failed: $name"); done < <(
    sed -n '/The following tests FAILED:/,/^$/p' "$log" | sed -nE 's/^[[:space:]]*[0-9]+ - (.*)$/\1/p')
  summary+=("[$preset] $((total - bad - skip)) passed, $bad failed, $skip skipped")
}

# Each phase's wall time, printed with the summary.
phases=()
phase_done() { phases+=("$1 $((SECONDS - $2)) s"); }

started=$SECONDS
t=$SECONDS
bash scripts/setup-machine.sh || fail_step "package setup"
phase_done setup "$t"
t=$SECONDS
bash scripts/build-deps.sh || fail_step "dependency build"
phase_done dependencies "$t"
# Clones at other paths share compiled objects.
export CCACHE_BASEDIR="$root"

# The Windows tests run under one Wine: the 32-bit one with the shipped i686 build where this
# machine runs 32-bit programs, else the 64-bit one with the x86_64 build of the same sources.
wine32=OFF wine64=OFF
if bash testing/wine/wine32-runs.sh; then
  wine32=ON
  wine_note="win32 under $(/usr/lib/wine/wine --version 2>/dev/null || echo 32-bit Wine) (32-bit)"
elif /usr/lib/wine/wine64 --version >/dev/null 2>&1; then
  wine64=ON
  wine_note="win64 under $(/usr/lib/wine/wine64 --version) (64-bit; 32-bit programs do not run here)"
else
  fail_step "no Windows build can run its tests: neither 32-bit nor 64-bit Wine runs here"
  wine_note="none"
fi

# Every build builds all its targets, tests included, on every machine; only whether its Wine tests
# are registered with ctest depends on the machine.
for preset in host win32 win64; do
  t=$SECONDS
  case "$preset" in
    win32) options=(-DKORVALEN_WINE_TESTS=$wine32) ;;
    win64) options=(-DKORVALEN_WINE_TESTS=$wine64) ;;
    *) options=() ;;
  esac
  if ! cmake --preset "$preset" "${options[@]}" >"$logs/configure-$preset.log" 2>&1; then
    fail_step "configure $preset (see $logs/configure-$preset.log)"
  else
    # What ctest has registered before anything is built: each test program not built yet
    # counts as one test.
    registered=$(ctest --test-dir "build/$preset" -N 2>/dev/null | grep -cE 'Test +#')
    if cmake --build --preset "$preset" -j "$jobs" >"$logs/build-$preset.log" 2>&1; then
      built+=("$preset")
    elif [ "$registered" -gt 0 ]; then
      problems+=("build $preset failed: its $registered registered tests did not run (see $logs/build-$preset.log)")
      failed=$((failed + registered))
    else
      fail_step "build $preset (see $logs/build-$preset.log)"
    fi
  fi
  phase_done "build-$preset" "$t"
  echo "[$preset] built in $((SECONDS - t)) s"
done

# One time budget for all short fuzz runs, a few seconds a target.
fuzz_targets=$(ctest --test-dir build/host -N -L fuzz 2>/dev/null | grep -cE 'Test +#')
fuzz_seconds=$(( ${KORVALEN_FUZZ_BUDGET:-120} / (fuzz_targets > 0 ? fuzz_targets : 1) ))
export KORVALEN_FUZZ_SECONDS=$(( fuzz_seconds > 0 ? fuzz_seconds : 1 ))

for preset in "${built[@]}"; do
  t=$SECONDS
  case "$preset" in win*) bash testing/wine/session.sh start "build/$preset" ;; esac
  ctest --preset "$preset" -j "$jobs" --timeout 600 --output-on-failure >"$logs/test-$preset.log" 2>&1
  case "$preset" in win*) bash testing/wine/session.sh stop "build/$preset" ;; esac
  count_ctest "$logs/test-$preset.log" "$preset"
  phase_done "test-$preset" "$t"
  echo "[$preset] tested in $((SECONDS - t)) s"
done

for line in "${summary[@]}"; do echo "$line"; done
echo "builds: ${built[*]:-none}; Wine tests: $wine_note; fuzz targets: $fuzz_targets, $KORVALEN_FUZZ_SECONDS s each"
echo "phases: $(IFS=,; echo "${phases[*]}" | sed 's/,/, /g')"
for p in "${problems[@]}"; do echo "problem: $p"; done
echo "wall time: $((SECONDS - started)) s"
echo "tests: $passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
