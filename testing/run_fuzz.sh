#!/bin/bash
# run_fuzz.sh TARGET SECONDS CORPUS...: one short libFuzzer run from the seed folders. The test
# command shares one time budget among all targets through KORVALEN_FUZZ_SECONDS; a long campaign
# sets it high (see the README).
# The target's temporary files go to a folder of this run, removed when it passes and kept, its
# path printed, when it fails.
set -u
target=$1 seconds=${KORVALEN_FUZZ_SECONDS:-$2}
shift 2
scratch=$(mktemp -d "${TMPDIR:-/tmp}/kvfuzz-run.XXXXXX")
TMPDIR=$scratch "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 "$@"
status=$?
if [ "$status" -eq 0 ]; then rm -rf "$scratch"; else echo "temporary files kept: $scratch"; fi
exit "$status"
