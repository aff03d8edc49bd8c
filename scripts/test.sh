#!/usr/bin/env bash
# Installs what is missing, builds the normal and the sanitizer builds, and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=${ZUVO_JOBS:-$(nproc)}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
# GoogleTest suites that exercise threads also run under ThreadSanitizer: the timer service, the
# transport, sessions and connection workers, and every suite whose name holds "Concurrent".
tsan_filter=${ZUVO_TSAN_FILTER:-'TimerService*:*Concurrent*:PeerKeepAlive*:WorkerGroup*:TcpTransport*:ClientSession*:ConnectionSet*:PeerConnectionSet*:ConfigNotice*:PeerSession*:PeerSecurity.TokensRenew*:PeerSecurity.Reconnect*:SymbolListTest*:LongSymbolListTest*:*WriteBackNotice*'}

bash scripts/install-deps.sh

echo "== ThreadSanitizer build of the threaded tests (build-tsan/)"
cmake -S . -B build-tsan -DZUVO_TSAN=ON -DZUVO_BENCH=OFF >/dev/null
tsan_targets=()
known_targets=$(cmake --build build-tsan --target help)
for t in test_support test_uaclient test_connections test_extension; do
  if grep -qx "\.\.\. $t" <<<"$known_targets"; then tsan_targets+=("$t"); fi
done
cmake --build build-tsan -j "$jobs" --target "${tsan_targets[@]}"
for t in "${tsan_targets[@]}"; do
  echo "-- $t under ThreadSanitizer"
  (cd build-tsan && ZUVO_SOURCE_DIR="$root" ZUVO_BINARY_DIR="$root/build-tsan" \
     "./bin/$t" --gtest_filter="$tsan_filter" --gtest_brief=1)
done

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build (build-asan/)"
bash scripts/build.sh build-asan -DZUVO_SANITIZE=ON -DZUVO_BENCH=OFF
(cd build-asan && ctest --output-on-failure -j "$jobs" --timeout 900)

echo "== normal build (build/)"
bash scripts/build.sh build
(cd build && ctest --output-on-failure -j "$jobs" --timeout 600)
