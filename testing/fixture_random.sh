# Sourced by the fixture scripts: random bytes from a seeded generator instead of /dev/urandom,
# so that an image whose ground truth failed can be made again byte for byte.
# KORVALEN_FIXTURE_SEED=N replays seed N; without it each run draws a fresh seed. Each script
# writes its seed beside the lists of what it planted (record_seed FILE).

: "${KORVALEN_FIXTURE_SEED:=$(od -An -tu4 -N4 /dev/urandom | tr -d ' ')}"
export KORVALEN_FIXTURE_SEED

# The script's stream: AES-128 in counter mode over zeros, keyed by the seed, made 16 MiB at a
# time into a file that no folder names (it goes with the script).
random_stream_file=$(mktemp)
exec {random_stream_fd}<> "$random_stream_file"
rm -f "$random_stream_file"
random_stream_made=0 random_stream_used=0
readonly random_stream_piece=16777216

# random_bytes COUNT: the next COUNT bytes of the stream. The same seed and the same calls give
# the same bytes. Call it in the script's own shell, not in a pipeline or $(...): a call in a
# subshell takes bytes that the next call takes again.
random_bytes() {
  local count=$1
  while [ $((random_stream_used + count)) -gt "$random_stream_made" ]; do
    head -c "$random_stream_piece" /dev/zero |
      openssl enc -aes-128-ctr -nosalt -pbkdf2 -iter 1 \
        -pass "pass:$KORVALEN_FIXTURE_SEED:$((random_stream_made / random_stream_piece))" \
        >> "/dev/fd/$random_stream_fd"
    random_stream_made=$((random_stream_made + random_stream_piece))
  done
  dd if="/dev/fd/$random_stream_fd" bs=1M iflag=skip_bytes,count_bytes skip="$random_stream_used" \
    count="$count" status=none
  random_stream_used=$((random_stream_used + count))
}

# record_seed FILE: the line that replays this run's bytes.
record_seed() {
  printf 'KORVALEN_FIXTURE_SEED=%s\n' "$KORVALEN_FIXTURE_SEED" > "$1"
}
