#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/) with clang in their own build folder and runs each one for
# a fixed number of runs on its corpus (fuzz/corpus/<target>/; nothing is written back there).
#
#   bash scripts/fuzz.sh                 # CI: every target, FUZZ_RUNS runs each
#   FUZZ_SECONDS=600 FUZZ_JOBS=4 bash scripts/fuzz.sh   # a long run: time per target, 4 at once
#
# Settings (environment): FUZZ_RUNS (default 20000), FUZZ_SEED (default 1 for runs), FUZZ_SECONDS (instead of runs), FUZZ_JOBS
# (targets run at once, default 2), FUZZ_MALLOC_LIMIT_MB (the largest single allocation, default
# 2048), FUZZ_BUILD (build folder, default build-fuzz), FUZZ_OUT
# (where new inputs go, default $FUZZ_BUILD/corpus-out), FUZZ_TARGETS (names, default all).
# Exit status: 0 when every target ran clean; 1 when one found a crash or a failed check (its
# input is left in $FUZZ_BUILD/findings/ and its log printed).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD:-$root/build-fuzz}
out=${FUZZ_OUT:-$build/corpus-out}
runs=${FUZZ_RUNS:-20000}
seconds=${FUZZ_SECONDS:-}
jobs=${FUZZ_JOBS:-2}
# No input of at most 64 KiB may make a decoder allocate more than this at once (an allocation
# beyond it is a finding: a size taken from the input unchecked).
malloc_limit=${FUZZ_MALLOC_LIMIT_MB:-2048}
all_targets=(fuzz_ua_messages fuzz_secure_channel fuzz_dictionary_xml fuzz_json_codec fuzz_json_schema fuzz_symbol_path
             fuzz_tar_reader fuzz_deflate fuzz_iso8601 fuzz_devsim_frames fuzz_symbol_entries fuzz_oxa_path
             fuzz_host_commands fuzz_host_config)
read -r -a targets <<< "${FUZZ_TARGETS:-${all_targets[*]}}"

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
# A new folder uses Ninja when it is installed (one build graph for all targets); an existing one
# keeps its generator. Only the fuzz targets and what they link are built, at -O1 with line tables
# (ZUVO_SANITIZER_CXX_FLAGS), as libFuzzer suggests.
generator=()
# ZUVO_UNITY (scripts/test.sh) builds the libraries in unity batches here too (of
# ZUVO_UNITY_BATCH_SIZE files when set).
unity=()
if [ -n "${ZUVO_UNITY:-}" ]; then
  unity=(-DZUVO_UNITY="$ZUVO_UNITY" -DZUVO_UNITY_LIBRARIES="${ZUVO_UNITY_LIBRARIES:-$ZUVO_UNITY}")
  if [ -n "${ZUVO_UNITY_BATCH_SIZE:-}" ]; then
    unity+=(-DZUVO_UNITY_BATCH_SIZE="$ZUVO_UNITY_BATCH_SIZE")
  fi
fi
if [ ! -f "$build/CMakeCache.txt" ] && command -v ninja >/dev/null; then
  generator=(-G Ninja)
fi
cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DZUVO_FUZZ=ON -DZUVO_TESTS=OFF -DZUVO_BENCH=OFF "${launcher[@]}" "${unity[@]}" >/dev/null
cmake --build "$build" -j"${FUZZ_BUILD_JOBS:-${ZUVO_JOBS:-3}}" --target "${targets[@]}"

mkdir -p "$out" "$build/findings" "$build/logs"
# A fixed seed makes the CI run the same on every machine: a finding reproduces, and a run is
# never red by chance. Long runs (FUZZ_SECONDS) take a fresh seed unless FUZZ_SEED is given.
limit=(-runs="$runs" -seed="${FUZZ_SEED:-1}")
[ -n "$seconds" ] && limit=(-max_total_time="$seconds" ${FUZZ_SEED:+-seed="$FUZZ_SEED"})

run_one() {
  local target=$1
  mkdir -p "$out/$target"
  # New inputs go to the output folder first; the seeds are read from the repository.
  if "$build/bin/$target" "${limit[@]}" -max_len=65536 -rss_limit_mb=2048 -malloc_limit_mb="$malloc_limit" \
       -timeout=10 -print_final_stats=1 \
       -artifact_prefix="$build/findings/$target-" "$out/$target" "$root/fuzz/corpus/$target" \
       > "$build/logs/$target.log" 2>&1; then
    echo "$target: clean ($(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/logs/$target.log" | grep -o '[0-9]*$') runs)"
  else
    echo "$target: FAILED" >&2
    tail -n 40 "$build/logs/$target.log" >&2
    return 1
  fi
}

status=0
pids=()
for target in "${targets[@]}"; do
  run_one "$target" & pids+=($!)
  if ((${#pids[@]} >= jobs)); then
    wait "${pids[0]}" || status=1
    pids=("${pids[@]:1}")
  fi
done
for pid in "${pids[@]}"; do
  wait "$pid" || status=1
done
exit $status
