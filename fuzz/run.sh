#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time from the
# seed corpus in fuzz/corpus/<target> (and the dictionary fuzz/<target>.dict when there
# is one). Prints the executions and the time per target;
# exits non-zero when a target finds a fault, after printing the path of each input it
# kept (in the build directory) and its first 512 bytes in hex.
# Environment: FUZZ_SECONDS (default 60) per target, FUZZ_BUILD (default build-fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
build=${FUZZ_BUILD:-build-fuzz}

CXX=clang++ cmake -S . -B "$build" -G Ninja -DQV27_FUZZ=ON -DQV27_TESTS=OFF \
  -DQV27_BENCH=OFF >/dev/null
cmake --build "$build"

status=0
for target in decode mail roundtrip command_line record; do
  work="$build/fuzz/work-$target"
  rm -rf "$work/crashes"  # only this run's inputs are shown
  mkdir -p "$work/corpus" "$work/crashes"
  log="$work/log.txt"
  start=$(date +%s.%N)
  dict=()
  if [ -f "fuzz/$target.dict" ]; then dict=(-dict="fuzz/$target.dict"); fi
  set +e
  "$build/fuzz/fuzz_$target" "${dict[@]}" -max_total_time="$seconds" -max_len=8192 -timeout=20 \
    -rss_limit_mb=2048 -artifact_prefix="$work/crashes/" -print_final_stats=1 \
    "$work/corpus" "fuzz/corpus/$target" >"$log" 2>&1
  rc=$?
  set -e
  elapsed=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')
  runs=$(grep -oE 'stat::number_of_executed_units: *[0-9]+' "$log" | grep -oE '[0-9]+$' || true)
  if [ "$rc" -eq 0 ]; then
    printf 'fuzz %-13s %10s executions in %6.1f s, no crash\n' "$target" "${runs:-?}" "$elapsed"
  else
    printf 'fuzz %-13s FAILED (exit %d) after %6.1f s; log %s\n' "$target" "$rc" "$elapsed" "$log"
    grep -E 'ERROR|fuzz check failed|SUMMARY|Test unit written' "$log" | head -20 || true
    for input in "$work/crashes"/*; do
      [ -f "$input" ] || continue
      echo "kept input $input ($(wc -c <"$input") bytes):"
      xxd -l 512 "$input"
    done
    status=1
  fi
done
exit $status
