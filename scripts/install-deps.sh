#!/usr/bin/env bash
# Installs what is missing on Debian 12, only what is missing:
#   install-deps.sh            the product and everything the tests, benchmarks and fuzzing use
#   install-deps.sh --product  only what building the product and running the demo need
#                              (scripts/demo.sh)
set -euo pipefail

# The product: the compiler, the libraries it links, and Node.js with the node-opcua demo server
# (below). ninja-build and ccache make builds faster; the build works without them.
packages=(cmake g++ make ninja-build ccache pkg-config libboost-dev libboost-regex-dev rapidjson-dev
          zlib1g-dev libssl-dev)
case "${1:-}" in
  --product) ;;
  "")
    # Tests (GoogleTest, the schema cross-checks in Python and valijson, the openssl command for
    # certificates a server refuses), benchmarks, clang and its
    # libFuzzer runtime for the fuzz targets (scripts/fuzz.sh), clang-format for the layout
    # (scripts/format.sh), clang-tidy and PyYAML for the naming and brace rules
    # (scripts/apply-style.sh).
    packages+=(libgtest-dev libgmock-dev libbenchmark-dev openssl python3 python3-jsonschema libvalijson-dev clang
               libclang-rt-14-dev clang-format clang-tidy python3-yaml)
    ;;
  *) echo "usage: $0 [--product]" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# Node.js runs the OPC UA test peer; any installed node >= 18 with npm will do.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  missing+=(nodejs npm)
fi
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The node-opcua peer (the tests' server and the demo's), exactly as locked.
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -f "$root/tests/peer/package-lock.json" ]; then
  # A link to another checkout's installed packages that no longer leads anywhere is replaced.
  if [ -L "$root/tests/peer/node_modules" ] && [ ! -e "$root/tests/peer/node_modules" ]; then
    rm "$root/tests/peer/node_modules"
  fi
  if [ ! -d "$root/tests/peer/node_modules" ] || \
     ! cmp -s "$root/tests/peer/package-lock.json" "$root/tests/peer/node_modules/.package-lock.json.installed" 2>/dev/null; then
    (cd "$root/tests/peer" && npm ci --no-audit --no-fund --loglevel=error &&
       cp package-lock.json node_modules/.package-lock.json.installed)
  fi
fi
