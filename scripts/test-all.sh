#!/bin/bash
# Sets up a Debian 12 machine (as root), builds the dependencies and all three builds, runs every
# test of every build and prints one summary line. Exits non-zero on any failure.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)
logs="$root/build/logs"
mkdir -p "$logs"
passed=0 failed=0 problems=() built=()

fail_step() { problems+=("$1"); failed=$((failed + 1)); }

# Totals from ctest's own closing line ("N% tests passed, F tests failed out of T").
count_ctest() {
  local line total bad
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$1" | tail -n 1)
  if [ -z "$line" ]; then
    grep -q 'No tests were found' "$1" && return 0
    fail_step "$2: ctest did not finish"
    return
  fi
  total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
  bad=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$line")
  passed=$((passed + total - bad))
  failed=$((failed + bad))
  [ "$bad" -eq 0 ] || problems+=("$2: $bad failed (see $1)")
}

bash scripts/setup-machine.sh || fail_step "package setup"
bash scripts/build-deps.sh || fail_step "dependency build"

for preset in host win32 win64; do
  if cmake --preset "$preset" >"$logs/configure-$preset.log" 2>&1 &&
     cmake --build --preset "$preset" -j "$jobs" >"$logs/build-$preset.log" 2>&1; then
    built+=("$preset")
  else
    fail_step "build $preset (see $logs/build-$preset.log)"
  fi
done

for preset in "${built[@]}"; do
  case "$preset" in win*) bash testing/wine/session.sh start "build/$preset" ;; esac
  ctest --preset "$preset" -j "$jobs" --timeout 600 >"$logs/test-$preset.log" 2>&1
  case "$preset" in win*) bash testing/wine/session.sh stop "build/$preset" ;; esac
  count_ctest "$logs/test-$preset.log" "$preset"
  tail -n 3 "$logs/test-$preset.log" | sed "s/^/[$preset] /"
done

for p in "${problems[@]}"; do echo "problem: $p"; done
echo "tests: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
