#!/usr/bin/env bash
# Runs every libFuzzer harness of a fuzz build (-DZELKA_FUZZ=ON) for a fixed
# number of runs, all at once, from a scratch copy of its seed corpus.
#   tools/run_fuzzers.sh <fuzz build folder> [run count scale, default 1]
# A harness that finds a crash fails the script; its reproducer is left in the
# scratch folder, named by libFuzzer (crash-..., leak-..., timeout-...).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "$1" && pwd)
SCALE=${2:-1}
# A fixed seed makes the CI run repeatable; long runs pass another (ZELKA_FUZZ_SEED=0 is random).
SEED=${ZELKA_FUZZ_SEED:-1}
WORK=$(mktemp -d /tmp/zelka_fuzz.XXXXXX)
export LSAN_OPTIONS="suppressions=$ROOT/tools/lsan.supp:print_suppressions=0"

# name, runs[, extra libFuzzer flags]: runs chosen so that each finishes within
# about a minute on one core.
# .cube inputs go through a file and may claim the largest table, every
# parameter input and every LUT of fuzz_filter_lut goes through the live engine,
# and a host property input that starts its filter builds the face models, so
# those run fewer.
HARNESSES=(
  "fuzz_values 1000000"
  "fuzz_landmark_text 1000000"
  "fuzz_frame_desc 500000"
  "fuzz_png 1000000"
  "fuzz_cube_lut 10000"
  "fuzz_parameter_json 20000"
  "fuzz_filter_lut 15000"
  "fuzz_material 300000"
  "fuzz_net_records 200000"
  "fuzz_host_properties 15000"
  # A header claiming a huge picture must be refused before it is allocated.
  "fuzz_host_media 150000 -malloc_limit_mb=256"
)

pids=()
names=()
for entry in "${HARNESSES[@]}"; do
  read -r name runs extra <<<"$entry"
  mkdir -p "$WORK/$name/corpus"
  cp "$ROOT/tests/fuzz/corpus/$name/"* "$WORK/$name/corpus/"
  (cd "$WORK/$name" && "$BUILD/tests/fuzz/$name" -runs=$((runs * SCALE)) -seed="$SEED" -max_len=4096 -timeout=25 \
      -print_final_stats=1 ${extra:-} corpus >"$WORK/$name/log" 2>&1) &
  pids+=($!)
  names+=("$name")
done

status=0
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then
    summary=$(grep -E '^#[0-9]+.*DONE' "$WORK/${names[$i]}/log" | tail -1 || true)
    echo "${names[$i]}: ok ${summary}"
  else
    echo "${names[$i]}: FAILED (log and reproducer in $WORK/${names[$i]})"
    tail -40 "$WORK/${names[$i]}/log"
    status=1
  fi
done
[ $status -eq 0 ] && rm -rf "$WORK"
exit $status
