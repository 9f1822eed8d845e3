#!/usr/bin/env bash
# Builds the fuzz targets with clang, replays every kept regression input,
# then fuzzes each target for FUZZ_SECONDS (20) from its seed corpus, all at once. A
# finding fails the run and is kept under tests/fuzz/regressions/TARGET/, to
# be replayed from then on.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${FUZZ_SECONDS:-20}
build=build-fuzz
cmake -S . -B "$build" -DTAVIKO_FUZZ=ON -DTAVIKO_WERROR=ON -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)"
# The targets fuzz side by side, each on a core of its own; their reports
# follow in order.
fuzz() {
  local target=$1 binary="$build/tests/fuzz/fuzz_$1" kept="tests/fuzz/regressions/$1"
  local status=0 work
  mkdir -p "$kept"
  if compgen -G "$kept/*" >/dev/null; then
    "$binary" -runs=0 "$kept"/* || status=1
  fi
  work=$(mktemp -d)
  cp tests/fuzz/corpus/"$target"/* "$work"/
  echo "fuzzing $target for ${seconds}s"
  if ! "$binary" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$kept/" \
      "$work" >"$work.log" 2>&1; then
    tail -40 "$work.log"
    echo "fuzz_$target found a failing input, kept in $kept/ (commit it there):"
    for found in "$kept"/crash-* "$kept"/leak-* "$kept"/timeout-*; do
      [ -f "$found" ] && { echo "$found"; od -An -tx1 "$found" | head -20; }
    done
    status=1
  else
    grep -E '^stat::number_of_executed_units' "$work.log" | sed "s/^/fuzz_$target: /"
  fi
  rm -rf "$work" "$work.log"
  return $status
}
logs=$(mktemp -d)
targets=(command_tail number_form keys cursor_report screen)
pids=()
for target in "${targets[@]}"; do
  fuzz "$target" >"$logs/$target" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!targets[@]}"; do
  wait "${pids[$i]}" || status=1
  cat "$logs/${targets[$i]}"
done
rm -rf "$logs"
exit $status
