#!/usr/bin/env bash
# Builds the fuzzers (Clang, ASan, UBSan) and runs each for FUZZ_SECONDS (default 30)
# from its committed seed corpus. Any finding fails the run; the crashing input is left
# in build/fuzz/findings/. Longer runs: FUZZ_SECONDS=3600 tools/fuzz.sh, or one family:
# tools/fuzz.sh crc32.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${FUZZ_SECONDS:-30}"

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

families=("$@")
if [ ${#families[@]} -eq 0 ]; then
  for f in tests/kernels/fuzz/*_fuzz.cpp; do families+=("$(basename "$f" _fuzz.cpp)"); done
fi

mkdir -p build/fuzz/findings
for family in "${families[@]}"; do
  # New inputs go to a scratch corpus; the committed seeds stay as they are.
  work="build/fuzz/corpus/$family"
  mkdir -p "$work"
  echo "-- ${family}_fuzz for ${seconds}s"
  log="build/fuzz/$family.log"
  status=0
  build/fuzz/tests/kernels/fuzz/"${family}"_fuzz -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix=build/fuzz/findings/"$family"- "$work" tests/kernels/fuzz/corpus/"$family" \
    >"$log" 2>&1 || status=$?
  grep -E '^(stat::number_of_executed_units|Done |SUMMARY|==[0-9]+==ERROR)' "$log" || true
  if [ "$status" -ne 0 ]; then
    tail -n 40 "$log"
    echo "${family}_fuzz failed (exit $status)"
    exit 1
  fi
done
