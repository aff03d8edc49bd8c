#!/usr/bin/env bash
# Configures and builds one build tree, with warnings as errors unless ZUVO_WERROR=OFF is in the
# environment (the test scripts and CI keep them errors; the demo, a user's build, does not):
#   build.sh <dir> [cmake options...] [-- targets...]
# Without targets it builds everything; named targets the tree does not define (a test folder
# without sources yet) are left out. A new tree uses Ninja when it is installed; an existing tree
# keeps the generator it was made with. ZUVO_UNITY=ON|OFF in the environment sets the unity build
# option (CMakeLists.txt) of the tree; ZUVO_UNITY_LIBRARIES (default: ZUVO_UNITY) that of its
# libraries, and ZUVO_UNITY_BATCH_SIZE (when set) the source files per unity batch.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1; shift
options=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do options+=("$1"); shift; done
[ "${1:-}" = "--" ] && shift
targets=("$@")
jobs=${ZUVO_JOBS:-$(nproc)}
generator=()
unity=()
if [ -n "${ZUVO_UNITY:-}" ]; then
  unity=(-DZUVO_UNITY="$ZUVO_UNITY" -DZUVO_UNITY_LIBRARIES="${ZUVO_UNITY_LIBRARIES:-$ZUVO_UNITY}")
  if [ -n "${ZUVO_UNITY_BATCH_SIZE:-}" ]; then
    unity+=(-DZUVO_UNITY_BATCH_SIZE="$ZUVO_UNITY_BATCH_SIZE")
  fi
fi
if [ ! -f "$root/$dir/CMakeCache.txt" ] && command -v ninja >/dev/null; then
  generator=(-G Ninja)
fi
cmake -S "$root" -B "$root/$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZUVO_WERROR="${ZUVO_WERROR:-ON}" \
  "${unity[@]}" "${options[@]}" >/dev/null
if ((${#targets[@]})); then
  known=$(cmake --build "$root/$dir" --target help)
  defined=()
  for t in "${targets[@]}"; do
    if grep -Eq "(^|[] ])($t)(: |$)" <<<"$known" || grep -qx "\.\.\. $t" <<<"$known"; then
      defined+=("$t")
    fi
  done
  ((${#defined[@]})) || exit 0
  cmake --build "$root/$dir" -j "$jobs" --target "${defined[@]}"
else
  cmake --build "$root/$dir" -j "$jobs"
fi
