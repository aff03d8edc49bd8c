#!/usr/bin/env bash
# Installs what is missing, builds the sanitizer and the normal builds, and runs every test.
# Each build tree is configured and built once, with only the targets its phase runs:
#   1. build-tsan/  ThreadSanitizer: the threaded suites of the test programs that have them
#   2. build-asan/  AddressSanitizer + UndefinedBehaviorSanitizer: every test program, but not the
#                   suites that meet the node-opcua peer and ran whole under ThreadSanitizer, nor
#                   those that go end to end through zuvo-host
#   3. build/       Release: every suite that needs no node-opcua peer, the peer suites that go end
#                   to end through zuvo-host or skip a test under the sanitizers, and one short run
#                   of each benchmark (see peer_suites below)
#   4. fuzzing, when scripts/fuzz.sh is there
# The sanitizer builds are compiled at -O1 -g1 (ZUVO_SANITIZER_CXX_FLAGS), their test programs at
# -O0 -g1 and the Release tree's at -O0 (ZUVO_TEST_CXX_FLAGS); ccache is used when installed.
# ZUVO_JOBS sets the parallel build jobs (default: every core), ZUVO_TEST_JOBS the tests run at
# once (CTest runs each GoogleTest suite as a test; default: twice the jobs: the suites spend much
# of their time waiting for the node-opcua peers, reconnects and timers).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=${ZUVO_JOBS:-$(nproc)}
export ZUVO_JOBS=$jobs
test_jobs=${ZUVO_TEST_JOBS:-$((2 * jobs))}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
# Every tree builds its test programs and libraries as unity builds (batches of source files per
# compiler run): the ASan tree takes about a third of the compile time (see "Unity builds" in
# README.md).
export ZUVO_UNITY=${ZUVO_UNITY:-ON}
export ZUVO_UNITY_LIBRARIES=${ZUVO_UNITY_LIBRARIES:-$ZUVO_UNITY}
# On up to four build jobs each program and library is one unit (batch size 0): the common headers
# are read once per program, about a quarter less work than batches of eight (ASan tree on two
# cores: 646 -> 504 s; Release 502 -> 380 s), at up to 2.2 GB of memory per compiler run. More jobs
# keep batches of eight, which spread over the cores and bound each run's memory.
if ((jobs <= 4)); then
  export ZUVO_UNITY_BATCH_SIZE=${ZUVO_UNITY_BATCH_SIZE:-0}
else
  export ZUVO_UNITY_BATCH_SIZE=${ZUVO_UNITY_BATCH_SIZE:-8}
fi
# Cache entries hold paths relative to the checkout, so another clone of the tree hits them too.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
# GoogleTest suites that exercise threads also run under ThreadSanitizer: the timer service, the
# transport, sessions and connection workers, and every suite whose name holds "Concurrent".
# Of the end-to-end suites through zuvo-host, those whose threads meet in their own way: a renewed
# server's reconnect takes the one connect path that HostProgramReconnect and ConnectionLife run
# here, so HostProgramRenewedServer runs in Release only.
tsan_filter=${ZUVO_TSAN_FILTER:-'SizedThread.*:TimerService*:ClientPkiStoreTest.*Lock*:*Concurrent*:PeerKeepAlive*:WorkerGroup*:TcpTransport*:ClientSession*:ConnectionSet*:PeerConnectionSet*:ConfigNotice*:PeerSession*:PeerSecurity.TokensRenew*:PeerSecurity.Reconnect*:SymbolListTest*:LongSymbolListTest*:SymbolListConnects*:SymbolPartCompile.*:HostProgramSymbolList.*:*WriteBackNotice*:TcpLinkTest*:TcpLink.*:DevsimServer*:DevsimProgram*:DevsimRequests*:SumRequest*:OxaConnection*:MisbehavingServer.*:RequestTracker.*:NetworkLoopTest.*:OnceCompletion.*:ChannelConnectionPeer.*:ProxiedPeer.*:ServerTakeoverTest.*:HostProgramShutdown.*:HostProgramSilentServer.*:HostProgramConnectionLife.*:HostProgramReconnect.*:HostProgramLateAnswers.*:HostProgramEndedCalls.*:HostProgramConnectionWaits.*:ConnectionModelTest.*:PeerConnectStepFailure.*:DiagnosticsSessionTest*:UserSymbolManager.CopiesLockBothSides:SymbolCommandTest.GroupsOnSeveralHostThreadsAtOnce:SymbolCommandTest.AServerThatStoppedAnsweringHoldsUpNoOtherNamespace'}
tsan_programs=(test_threads test_support test_uaclient test_connections test_extension test_device)

# Time of each step, printed at the end (and after a failure), so a slow phase shows in the log:
# its wall time and the processor time of what it ran (the processes waited for), which shows
# whether the step kept the cores busy.
timings=()
times_file=$(mktemp)
children_cpu() { # children_cpu <variable>: sets it to the seconds of user and system time of the
  # children waited for so far ("times" runs in this shell: in a command substitution it would
  # count the subshell's children only)
  times >"$times_file"
  printf -v "$1" '%s' "$(tail -n 1 "$times_file" | tr -d s |
    awk '{ split($1, user, "m"); split($2, sys, "m"); printf "%d", user[1] * 60 + user[2] + sys[1] * 60 + sys[2] }')"
}
step() { # step <name> <command...>: runs the command and records its wall and processor time
  local name=$1 start=$SECONDS cpu_start cpu_end; shift
  children_cpu cpu_start
  echo "== $name"
  "$@"
  children_cpu cpu_end
  timings+=("$(printf '%-34s %5ds  cpu %5ds' "$name" $((SECONDS - start)) $((cpu_end - cpu_start)))")
}
print_timings() {
  ((${#timings[@]})) || return 0
  echo "== time per step (total ${SECONDS}s)"
  printf '  %s\n' "${timings[@]}"
}
trap 'print_timings; rm -f "$times_file"' EXIT

selected_tests() { # selected_tests <tree> <program> [filter]: "Suite.Name" of each test the filter
  # (default: the ThreadSanitizer filter) selects, sorted
  local listing
  listing=$(ZUVO_SOURCE_DIR="$root" ZUVO_BINARY_DIR="$1" "$1/bin/$2" --gtest_filter="${3:-$tsan_filter}" \
    --gtest_list_tests) || { echo "$1/bin/$2 cannot list its tests" >&2; return 1; }
  awk '/^[^ ]/ { suite = $1 } /^  / { print suite $1 }' <<<"$listing" | sort
}
# Each start of the node-opcua peer costs 4 to 5 s of CPU (loading node-opcua, the standard
# nodeset, a new key): 144 starts made 70-80 % of a test phase's CPU. So each suite that starts
# one runs under one sanitizer at most (see the AddressSanitizer step), and in Release only when
# it must (release_peer_suites); the Release tree runs every other suite. peer_suites: the suites
# of the test files that use PeerProcess, directly or through a header of tests/ that does, one per
# line.
peer_suites() {
  local files added header file
  files=$(grep -rlw --include='*.h' --include='*.cpp' PeerProcess tests | sort)
  while :; do
    added=""
    for header in $(grep '\.h$' <<<"$files"); do
      for file in $(grep -rlF --include='*.h' --include='*.cpp' "#include \"$header\"" tests); do
        grep -qxF "$file" <<<"$files$added" || added+=$'\n'"$file"
      done
    done
    [ -n "$added" ] || break
    files+=$added
  done
  grep -ohE '^(TEST|TEST_F|TEST_P|TYPED_TEST)\( *[A-Za-z0-9_]+' $(grep '\.cpp$' <<<"$files") |
    sed -E 's/.*\( *//' | sort -u
}
# The peer suites that go end to end through zuvo-host.
end_to_end_suites() { peer_suites | grep -E '^HostProgram' || true; }
# The build users run meets a server too: of the peer suites the Release tree runs those that go
# end to end, and those of the test files that skip a test under the sanitizers (a memory limit or
# a resident-set figure, which only the Release build can hold).
release_peer_suites() {
  local sanitizer_skips
  sanitizer_skips=$(grep -rlE --include='*.cpp' '__SANITIZE_(ADDRESS|THREAD)__' tests | sort)
  {
    end_to_end_suites
    if [ -n "$sanitizer_skips" ]; then
      grep -ohE '^(TEST|TEST_F|TEST_P|TYPED_TEST)\( *[A-Za-z0-9_]+' $sanitizer_skips | sed -E 's/.*\( *//'
    fi
  } | sort -u
}
# The suites the ThreadSanitizer filter selects whole in the programs of <tree>, one per line: those
# with a selected test and none that the filter leaves out ("-<filter>").
tsan_whole_suites() { # tsan_whole_suites <tree>
  local t
  for t in "${tsan_programs[@]}"; do
    [ -x "$1/bin/$t" ] || continue
    comm -23 <(selected_tests "$1" "$t" | cut -d. -f1 | sort -u) \
      <(selected_tests "$1" "$t" "-$tsan_filter" | cut -d. -f1 | sort -u)
  done | sort -u
}

ctest_run() { # ctest_run <dir> [ctest options...]: the tree's test programs, in parallel
  local dir=$1; shift
  ctest --test-dir "$dir" --output-on-failure -j "$test_jobs" "$@"
}

# Dependencies only downward: no folder includes one above it (a second, no build needed).
step "include layers" bash scripts/check-includes.sh
step "install dependencies" bash scripts/install-deps.sh
# The tree stays formatted (.clang-format); scripts/format.sh formats it.
step "format check" bash scripts/format.sh --check
# Names and braces follow .clang-tidy: one clang-tidy per program or library (all its sources in
# one unit) and one for the benchmarks, ZUVO_JOBS at once (nothing is compiled; about 2.5 minutes on
# two cores); scripts/apply-style.sh fixes what it lists.
step "naming and brace check" bash scripts/apply-style.sh --check

# The TSan tree builds of each program only the files that hold tests the filter selects.
step "ThreadSanitizer build (build-tsan/)" bash scripts/build.sh build-tsan -DZUVO_TSAN=ON \
  -DZUVO_BENCH=OFF -DZUVO_TSAN_FILTER="$tsan_filter" -- "${tsan_programs[@]}"
# The TSan tree registers only the tests the filter selects (each suite runs exactly those); each
# test carries its program's name as label.
tsan_labels="^($(IFS='|'; echo "${tsan_programs[*]}"))\$"
step "ThreadSanitizer tests" ctest_run build-tsan -L "$tsan_labels" --timeout 900

step "AddressSanitizer + UBSan build (build-asan/)" \
  bash scripts/build.sh build-asan -DZUVO_SANITIZE=ON -DZUVO_BENCH=OFF
# A suite that meets the node-opcua peer runs under one sanitizer at most, since the peer's starts
# are most of a test phase's CPU (see peer_suites): under ThreadSanitizer, which ran it above, when
# the filter selects the whole suite (its threads are what it tests); the end-to-end suites through
# zuvo-host in Release, the build users run (and under ThreadSanitizer when threaded), while much of
# the code they drive runs here in in-process suites; every other one here.
asan_skipped=$( { comm -12 <(peer_suites) <(tsan_whole_suites "$root/build-asan")
                  end_to_end_suites; } | sort -u | paste -sd '|')
step "AddressSanitizer + UBSan tests" ctest_run build-asan --timeout 900 -E "[./](${asan_skipped:-^\$})\$"

# The demo (scripts/demo.sh) builds the product alone in this tree: tests and benchmarks back on.
step "Release build (build/)" bash scripts/build.sh build -DCMAKE_BUILD_TYPE=Release -DZUVO_TESTS=ON -DZUVO_BENCH=ON

# Every test the filter selects in the full programs ran under ThreadSanitizer.
check_tsan_selection() {
  local t full tsan missing
  for t in "${tsan_programs[@]}"; do
    [ -x "build/bin/$t" ] || continue
    full=$(selected_tests "$root/build" "$t")
    tsan=""
    if [ -x "build-tsan/bin/$t" ]; then tsan=$(selected_tests "$root/build-tsan" "$t"); fi
    missing=$(comm -23 <(echo "$full") <(echo "$tsan"))
    if [ -n "$missing" ]; then
      echo "build-tsan/bin/$t lacks tests that ZUVO_TSAN_FILTER selects:" >&2
      echo "$missing" >&2
      return 1
    fi
  done
}
step "ThreadSanitizer selection check" check_tsan_selection
skipped_peer_suites=$(comm -23 <(peer_suites) <(release_peer_suites) | paste -sd '|')
peer_regex="[./](${skipped_peer_suites:-^\$})\$"
step "Release tests and benchmarks" ctest_run build --timeout 600 -E "$peer_regex"

# Fuzzing: scripts/fuzz.sh builds the fuzz targets and runs each for a short, fixed time.
if [ -f scripts/fuzz.sh ]; then
  step "fuzzing" bash scripts/fuzz.sh
fi
