#!/usr/bin/env bash
# Starts the test peer, waits for its ready line, runs the given command with ZUVO_PEER_URL set
# to the peer's endpoint URL, stops the peer and exits with the command's status.
#   tests/peer/run-with-peer.sh [--scale N] -- command args...
set -u
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
peer_args=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do peer_args+=("$1"); shift; done
[ "${1:-}" = "--" ] && shift
if [ $# -eq 0 ]; then
    echo "usage: $0 [peer options] -- command args..." >&2
    exit 2
fi
if [ ! -d "$here/node_modules/node-opcua" ]; then
    echo "test peer not installed: run 'npm ci' in $here first" >&2
    exit 1
fi

out="$(mktemp)"
node "$here/server.js" "${peer_args[@]}" >"$out" 2>"$out.err" &
peer_pid=$!
stop_peer() {
    kill "$peer_pid" 2>/dev/null
    wait "$peer_pid" 2>/dev/null
    rm -f "$out" "$out.err"
}
trap stop_peer EXIT

# The peer says "ZUVO_PEER_STARTING" at once; then it is waited for as long as it runs, up to
# 15 minutes (its certificate alone can take minutes on a busy machine).
url=""
waited=0
while [ -z "$url" ]; do
    url="$(sed -n 's/^ZUVO_PEER_READY //p' "$out")"
    [ -n "$url" ] && break
    if ! kill -0 "$peer_pid" 2>/dev/null; then
        echo "test peer exited before it was ready:" >&2
        cat "$out.err" >&2
        exit 1
    fi
    limit=1200 # tenths of a second until it says it is starting
    grep -qx ZUVO_PEER_STARTING "$out" && limit=9000
    if [ "$waited" -ge "$limit" ]; then
        echo "test peer not ready after $((waited / 10)) s:" >&2
        cat "$out.err" >&2
        exit 1
    fi
    sleep 0.1
    waited=$((waited + 1))
done

export ZUVO_PEER_URL="$url"
"$@"
status=$?
exit $status
