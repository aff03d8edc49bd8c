#!/usr/bin/env bash
# Main job: installs what is missing, builds, and runs the host program with the demo
# configuration against the extension.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh
bash scripts/build.sh build
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp docs/demo-config.json "$work/config.json"
build/bin/zuvo-host --extension build/lib/libZuvoOpcUa.so --config "$work/config.json" \
  --command '{"commands": [{"mapping": "Diagnostics"}, {"mapping": "NoSuchCommand"}]}'
