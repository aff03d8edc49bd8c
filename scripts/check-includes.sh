#!/usr/bin/env bash
# Checks that every source folder includes only itself and the folders below it. The layers, from
# the bottom:
#   text <- host/api <- support <- uaclient <- connections <- mapping <- extension
#   threads (a thread with a stack sized to its work) beside text, below every folder that starts one
#   jsonschema beside support and uaclient (it uses support; connections and above may use it)
#   device/oxa <- device/symbols <- device/values, beside the OPC UA layers
#   device/sim (the simulated device) on device/oxa alone, beside device/symbols: the device link
#   and the device libraries above it never include it (tools, tests, fuzz targets and benchmarks do)
#   hostprogram (the host program and the test host) on host/api, support and jsonschema
# "text" is the text codings (the folder text/: hex, Base64, GUID and JSON string text, number text,
# ISO 8601 times and durations), a library of their own without dependencies (zuvo_text_codings,
# CMakeLists.txt) that the host library compiles in.
# uaclient needs nothing of ours but them and threads. Inside uaclient:
#   types <- codec <- security, transport <- channel <- session; codec <- dictionary;
#   client (the Ua*/UaClientSdk facade) on all of them
# Inside jsonschema: codec <- schema, and inside the schema engine (jsonschema/schema):
#   exceptions <- regex; codec <- model (the node, its document, the keyword interface);
#   keywords on both; formats, references on keywords; compiler, lookup, validation on those;
#   generation (defaults, samples, export) on validation
# Inside extension: commands (the symbol-command pipeline) and symbols (the symbol list and the
#   schemas out of it) beside each other; core (the main object, request dispatch, config notices,
#   diagnostics) on both; entry (ext_interface) on core
# A rule naming a folder ("uaclient") covers its sub-layers; a sub-layer also has its folder's.
#   check-includes.sh          fails (exit 1) naming each include that points upwards
#   check-includes.sh --list   prints each folder's included folders instead
set -euo pipefail
cd "$(dirname "$0")/.."

# folder: the folders its files may include (besides itself)
declare -A allowed=(
  [text]=""
  [threads]=""
  [host/api]="text"
  [support]="text threads host/api"
  [uaclient]="text threads"
  [uaclient/types]=""
  [uaclient/codec]="uaclient/types"
  [uaclient/security]="uaclient/types uaclient/codec"
  [uaclient/transport]="uaclient/types uaclient/codec"
  [uaclient/channel]="uaclient/types uaclient/codec uaclient/security uaclient/transport"
  [uaclient/session]="uaclient/types uaclient/codec uaclient/security uaclient/transport uaclient/channel"
  [uaclient/dictionary]="uaclient/types uaclient/codec"
  [uaclient/client]="uaclient/types uaclient/codec uaclient/security uaclient/transport uaclient/channel
                     uaclient/session uaclient/dictionary"
  [jsonschema]="text threads host/api support"
  [jsonschema/codec]=""
  [jsonschema/schema/exceptions]=""
  [jsonschema/schema/regex]="jsonschema/schema/exceptions"
  [jsonschema/schema/model]="jsonschema/codec"
  [jsonschema/schema/keywords]="jsonschema/codec jsonschema/schema/exceptions jsonschema/schema/regex
                                jsonschema/schema/model"
  [jsonschema/schema/formats]="jsonschema/codec jsonschema/schema/exceptions jsonschema/schema/regex
                               jsonschema/schema/model jsonschema/schema/keywords"
  [jsonschema/schema/references]="jsonschema/codec jsonschema/schema/exceptions jsonschema/schema/regex
                                  jsonschema/schema/model jsonschema/schema/keywords"
  [jsonschema/schema/compiler]="jsonschema/codec jsonschema/schema/exceptions jsonschema/schema/regex
                                jsonschema/schema/model jsonschema/schema/keywords jsonschema/schema/formats
                                jsonschema/schema/references"
  [jsonschema/schema/lookup]="jsonschema/codec jsonschema/schema/exceptions jsonschema/schema/regex
                              jsonschema/schema/model jsonschema/schema/keywords jsonschema/schema/formats
                              jsonschema/schema/references"
  [jsonschema/schema/validation]="jsonschema/codec jsonschema/schema/exceptions jsonschema/schema/regex
                                  jsonschema/schema/model jsonschema/schema/keywords jsonschema/schema/formats
                                  jsonschema/schema/references"
  [jsonschema/schema/generation]="jsonschema/codec jsonschema/schema/exceptions jsonschema/schema/regex
                                  jsonschema/schema/model jsonschema/schema/keywords jsonschema/schema/formats
                                  jsonschema/schema/references jsonschema/schema/validation"
  [connections]="text threads host/api support uaclient jsonschema"
  [mapping]="text threads host/api support uaclient jsonschema connections"
  [extension]="text threads host/api support uaclient jsonschema connections mapping"
  [extension/commands]=""
  [extension/symbols]=""
  [extension/core]="extension/commands extension/symbols"
  [extension/entry]="extension/core"
  [device/oxa]=""
  [device/sim]="device/oxa"
  [device/symbols]="text host/api support device/oxa"
  [device/values]="text host/api support jsonschema device/oxa device/symbols"
  [hostprogram]="text threads host/api support jsonschema"
)
# Files outside the layers (the check passes over them): tests, benchmarks,
# fuzz targets and tools sit on top of what they use.
order=(text threads host/api support uaclient uaclient/types uaclient/codec uaclient/security uaclient/transport
       uaclient/channel uaclient/session uaclient/dictionary uaclient/client jsonschema jsonschema/codec
       jsonschema/schema/exceptions jsonschema/schema/regex jsonschema/schema/model jsonschema/schema/keywords
       jsonschema/schema/formats jsonschema/schema/references jsonschema/schema/compiler jsonschema/schema/lookup
       jsonschema/schema/validation jsonschema/schema/generation connections
       mapping extension extension/commands extension/symbols extension/core extension/entry device/oxa device/sim device/symbols device/values hostprogram)
outside='^(tests|bench|fuzz|tools|docs|scripts|cmake|build[^/]*)/'

sources() { # the sources outside tests, tools and build trees: in a git checkout the tracked and
            # new (not ignored) ones that exist
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z --cached --others --exclude-standard -- '*.h' '*.cpp' | xargs -0 ls -1d 2>/dev/null
  else
    find . -name '*.h' -o -name '*.cpp' | sed 's#^\./##'
  fi | grep -Ev "$outside" | sort || true
}

rules=""
for f in "${order[@]}"; do rules+="$f=${allowed[$f]};"; done
# One pass over every quoted include: the folder of the file and of the included path are the
# longest layer folders they start with.
sources | xargs -d '\n' grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' /dev/null |
  awk -v rules="$rules" -v files="$(sources | tr '\n' ' ')" -v mode="${1:-}" '
    function top(layer) { return index(layer, "/") ? substr(layer, 1, index(layer, "/") - 1) : layer }
    function folder_of(path,   i, best) {
      best = ""
      for (i = 1; i <= n; i++) {
        if (index(path, layer[i] "/") == 1 && length(layer[i]) > length(best)) best = layer[i]
      }
      return best
    }
    BEGIN {
      n = split(rules, entries, ";") - 1
      for (i = 1; i <= n; i++) {
        eq = index(entries[i], "=")
        layer[i] = substr(entries[i], 1, eq - 1); known[layer[i]] = 1
        m = split(substr(entries[i], eq + 1), list, " ")
        for (k = 1; k <= m; k++) may[layer[i], list[k]] = 1
      }
      status = 0
      count = split(files, all, " ")
      for (i = 1; i <= count; i++) {
        if (folder_of(all[i]) == "") {
          print "check-includes: " all[i] " lies in no layer folder (give its folder a place in scripts/check-includes.sh)" > "/dev/stderr"
          status = 1
        }
      }
    }
    {
      colon1 = index($0, ":"); file = substr($0, 1, colon1 - 1)
      rest = substr($0, colon1 + 1); colon2 = index(rest, ":"); line = substr(rest, 1, colon2 - 1)
      text = substr(rest, colon2 + 1)
      sub(/^[^"]*"/, "", text); sub(/".*$/, "", text)
      from = folder_of(file); to = folder_of(text)
      if (from == "" || to == "" || from == to) next
      if (mode == "--list") {
        shown = (top(to) != top(from) && (top(to) in known)) ? top(to) : to
        uses[from, shown] = 1
        next
      }
      if (may[from, to] || may[from, top(to)] || may[from, text]) next
      if (top(from) != from && (may[top(from), to] || may[top(from), top(to)] || may[top(from), text])) next
      print "check-includes: " file ":" line " includes " text ", which lies above or beside " from > "/dev/stderr"
      status = 1
    }
    END {
      if (mode == "--list") {
        for (i = 1; i <= n; i++) {
          line = ""
          for (k = 1; k <= n; k++) if ((layer[i], layer[k]) in uses) line = line " " layer[k]
          print layer[i] ":" line
        }
        exit 0
      }
      if (status == 0) print "check-includes: every folder includes only itself and the folders below it"
      exit status
    }'
