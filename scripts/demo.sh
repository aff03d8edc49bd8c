#!/usr/bin/env bash
# Main job: installs what is missing, builds, starts the demo OPC UA server (the node-opcua test
# peer) on loopback, and runs a short scripted session against it through the host program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh
bash scripts/build.sh build

work=$(mktemp -d)
peer_pid=""
cleanup() {
  if [ -n "$peer_pid" ]; then kill "$peer_pid" 2>/dev/null || true; wait "$peer_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# The server prints one line "ZUVO_PEER_READY <endpoint url>" once it listens.
mkfifo "$work/ready"
node tests/peer/server.js --port 0 >"$work/ready" 2>"$work/peer.log" &
peer_pid=$!
read -r -t 60 marker url <"$work/ready" || { echo "demo server did not start:"; cat "$work/peer.log"; exit 1; }
[ "$marker" = "ZUVO_PEER_READY" ] || { echo "unexpected line from the demo server: $marker $url"; exit 1; }
echo "demo server at $url"

sed "s|opc.tcp://127.0.0.1:4840|$url|" docs/demo-config.json >"$work/config.json"
build/bin/zuvo-host --extension build/lib/libZuvoOpcUa.so --config "$work/config.json" \
  --wait-connected 20 <<'GROUPS'
{"commands": [{"mapping": "Diagnostics"}]}
{"commands": [{"mapping": "Root::Demo", "path": "Demo::Scalars::Double"}, {"mapping": "Root::Demo", "path": "Demo::Arrays::Int32"}, {"mapping": "Root::Demo", "path": "Demo::Arrays::Int32[1]"}]}
{"commands": [{"mapping": "Root::Demo", "path": "Demo::Scalars::Int32", "writeValue": 4242}]}
{"commands": [{"mapping": "Root::Demo", "path": "Demo::Scalars::Int32"}]}
{"commands": [{"mapping": "Root::Demo", "path": "Demo::Structures::Sample"}, {"mapping": "Root::Demo", "path": "Demo::Motor"}]}
{"commands": [{"mapping": "Root::Demo", "path": "Demo::Structures::Sample::Position::X", "writeValue": 12.5}, {"mapping": "Root::Demo", "path": "Demo::Structures::Sample", "writeValue": {"Name": "from the host"}}]}
{"commands": [{"mapping": "Root::Demo", "path": "Demo::Methods::Scale", "writeValue": {"factor": 4, "value": 2.5}}, {"mapping": "Root::Demo", "path": "Demo::Methods::Scale", "writeValue": {"value": 2.5}}]}
{"commands": [{"mapping": "Root::Demo", "path": "Demo::Scalars::ReadOnlyInt32", "writeValue": 1}, {"mapping": "Root::Elsewhere", "path": "Demo::Scalars::Double"}, {"mapping": "NoSuchCommand"}]}
GROUPS
