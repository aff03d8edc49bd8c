#!/usr/bin/env bash
# Main job: installs what is missing, builds, starts the demo OPC UA server (the node-opcua test
# peer) on loopback, and runs a short scripted session against it through the host program; then
# a session with the simulated PLC of docs/sample-machine.json through the device demo.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
# Install and build progress goes to the log (stderr); standard output carries the answers.
# Only what the product needs: no test, benchmark or fuzzing tools.
bash scripts/install-deps.sh --product >&2
# Only what the demo runs, in the tree scripts/test.sh builds for Release (without the tests and
# benchmarks, so GoogleTest and Google Benchmark need not be installed; scripts/test.sh turns them
# on again); a warning of this compiler is not an error here.
ZUVO_WERROR=OFF bash scripts/build.sh build -DCMAKE_BUILD_TYPE=Release -DZUVO_TESTS=OFF -DZUVO_BENCH=OFF \
  -- ZuvoOpcUa zuvo-host zuvo-devsim zuvo-device >&2

work=$(mktemp -d)
peer_pid=""
devsim_pid=""
cleanup() {
  if [ -n "$peer_pid" ]; then kill "$peer_pid" 2>/dev/null || true; wait "$peer_pid" 2>/dev/null || true; fi
  if [ -n "$devsim_pid" ]; then kill "$devsim_pid" 2>/dev/null || true; wait "$devsim_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# The server prints "ZUVO_PEER_STARTING" at once and "ZUVO_PEER_READY <endpoint url>" once it
# listens. While it runs after the first line it is waited for, up to 15 minutes: on a busy
# machine making its certificate alone can take minutes.
mkfifo "$work/ready"
node tests/peer/server.js --port 0 --pki "$work/peer" >"$work/ready" 2>"$work/peer.log" &
peer_pid=$!
exec 3<"$work/ready"
read -r -t 120 marker <&3 || { echo "demo server did not start:" >&2; cat "$work/peer.log" >&2; exit 1; }
[ "$marker" = "ZUVO_PEER_STARTING" ] || { echo "unexpected line from the demo server: $marker" >&2; exit 1; }
echo "demo server starting" >&2
read -r -t 900 marker url <&3 || { echo "demo server did not start:" >&2; cat "$work/peer.log" >&2; exit 1; }
exec 3<&-
[ "$marker" = "ZUVO_PEER_READY" ] || { echo "unexpected line from the demo server: $marker $url" >&2; exit 1; }
echo "demo server at $url" >&2

# The secured namespace trusts exactly the demo server's certificate (base64 of its DER bytes,
# which is the body of its PEM file). The client certificate is created at the first connect,
# in ZuvoOpcUa/Signed/PKI below the host's working directory, and written into the configuration.
trust=$(sed '/-----/d' "$work/peer/pki/own/certs/server_certificate.pem" | tr -d '\n')
sed -e "s|opc.tcp://127.0.0.1:4840|$url|" -e "s|\"certificateTrust\": \"\"|\"certificateTrust\": \"$trust\"|" \
  docs/demo-config.json >"$work/config.json"
(cd "$work" && "$root/build/bin/zuvo-host" --extension "$root/build/lib/libZuvoOpcUa.so" --config "$work/config.json" \
  --wait-connected 30 <<'GROUPS'
{"commands": [{"mapping": "Diagnostics"}]}
{"commands": [{"mapping": "Root::DemoSecure", "path": "Demo::Scalars::String"}, {"mapping": "Root::DemoSecure", "path": "Demo::Scalars::Int16", "writeValue": -77}]}
{"commands": [{"mapping": "Root::Demo", "path": "Demo::Scalars::Double"}, {"mapping": "Root::Demo", "path": "Demo::Arrays::Int32"}, {"mapping": "Root::Demo", "path": "Demo::Arrays::Int32[1]"}]}
{"commands": [{"mapping": "Root::Demo", "path": "Demo::Scalars::Int32", "writeValue": 4242}]}
{"commands": [{"mapping": "Root::Demo", "path": "Demo::Scalars::Int32"}]}
{"commands": [{"mapping": "Root::Demo", "path": "Demo::Structures::Sample"}, {"mapping": "Root::Demo", "path": "Demo::Motor"}]}
{"commands": [{"mapping": "Root::Demo", "path": "Demo::Structures::Sample::Position::X", "writeValue": 12.5}, {"mapping": "Root::Demo", "path": "Demo::Structures::Sample", "writeValue": {"Name": "from the host"}}]}
{"commands": [{"mapping": "Root::Demo", "path": "Demo::Methods::Scale", "writeValue": {"factor": 4, "value": 2.5}}, {"mapping": "Root::Demo", "path": "Demo::Methods::Scale", "writeValue": {"value": 2.5}}]}
{"commands": [{"mapping": "Root::Demo", "path": "Demo::Scalars::ReadOnlyInt32", "writeValue": 1}, {"mapping": "Root::Elsewhere", "path": "Demo::Scalars::Double"}, {"mapping": "NoSuchCommand"}]}
GROUPS
)

# The device demo: the simulated PLC of docs/sample-machine.json (it prints its port once it
# listens), and a session with it through the device symbol library.
mkfifo "$work/devsim"
build/bin/zuvo-devsim --description docs/sample-machine.json >"$work/devsim" 2>"$work/devsim.log" &
devsim_pid=$!
read -r -t 30 devsim_port <"$work/devsim" || { echo "simulated device did not start:" >&2; cat "$work/devsim.log" >&2; exit 1; }
echo "simulated device on port $devsim_port" >&2
build/bin/zuvo-device --device "127.0.0.1:$devsim_port" --project docs/sample-machine.json <<'COMMANDS'
{"command": "list"}
{"command": "read", "path": "MAIN.motor"}
{"command": "write", "path": "MAIN.motor", "value": {"speed": 1500, "mode": 1}}
{"command": "write", "path": "MAIN.temperature", "value": 300}
{"command": "schema", "path": "MAIN.motor"}
{"command": "userSymbols", "file": "docs/sample-user-symbols.json"}
COMMANDS
