#!/usr/bin/env bash
# Applies the naming and brace rules of .clang-tidy (readability-identifier-naming: private and
# protected data members end with "_"; readability-braces-around-statements: every controlled
# statement is a braced block) to the whole tree, then lays it out with scripts/format.sh.
#
#   scripts/apply-style.sh            fixes every source in place; running it again changes nothing
#   scripts/apply-style.sh --check    changes nothing; lists the findings and exits 1 when there
#                                     are any (a CI step)
#
# clang-tidy needs a compilation database: the script configures its own tree (STYLE_BUILD_DIR,
# default build-style/) with the tests, benchmarks and fuzz targets on, so every tracked *.cpp is
# a translation unit and every header is reached through one; nothing is compiled. Each source is
# checked once (a file that two targets compile is listed once), and a header's fixes, found by
# every file that includes it, are merged by clang-apply-replacements and applied once. A finding
# clang-tidy cannot fix (a name used inside a macro, a new name that a declaration already has)
# is listed and the script exits 1: rename that one by hand.
# Settings (environment): STYLE_JOBS (clang-tidy processes at once, default ZUVO_JOBS or every
# core), CLANG_TIDY, CLANG_APPLY_REPLACEMENTS (default the -14 programs when installed).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

check=0
if [ "${1:-}" = "--check" ]; then
  check=1
  shift
fi
if [ $# -gt 0 ]; then
  echo "usage: scripts/apply-style.sh [--check]" >&2
  exit 2
fi

# The rules are those of clang-tidy 14 (Debian 12); other versions name and fix differently.
pick() { # pick <name>: <name>-14 when installed, else <name>
  if command -v "$1-14" >/dev/null; then echo "$1-14"; else echo "$1"; fi
}
tidy=${CLANG_TIDY:-$(pick clang-tidy)}
apply=${CLANG_APPLY_REPLACEMENTS:-$(pick clang-apply-replacements)}
for program in "$tidy" "$apply"; do
  if ! command -v "$program" >/dev/null; then
    echo "apply-style.sh: $program not found (apt-get install clang-tidy)" >&2
    exit 2
  fi
done
case "$("$tidy" --version)" in
  *" version 14."*) ;;
  *) echo "apply-style.sh: warning: the rules are made for clang-tidy 14; this is: $("$tidy" --version | tr '\n' ' ')" >&2 ;;
esac
jobs=${STYLE_JOBS:-${ZUVO_JOBS:-$(nproc)}}
dir=${STYLE_BUILD_DIR:-build-style}
case "$dir" in /*) ;; *) dir=$root/$dir ;; esac

# The compilation database: every target (tests, benchmarks, fuzz targets), one entry per source.
# The fuzzing option only adds targets here; nothing is built with it.
configure() { # configure <tree> [cmake options...]: the tree's database, each file once, in <tree>/db
  local tree=$dir/$1; shift
  cmake -S "$root" -B "$tree" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DCMAKE_BUILD_TYPE=Debug -DZUVO_TESTS=ON \
    -DZUVO_BENCH=ON -DZUVO_FUZZ=ON -DZUVO_CCACHE=OFF -DZUVO_WERROR=OFF "$@" >/dev/null
  mkdir -p "$tree/db"
  python3 - "$tree/compile_commands.json" "$tree/db/compile_commands.json" <<'EOF'
import json, sys
entries, seen = [], set()
for entry in json.load(open(sys.argv[1])):
    if entry["file"] not in seen:
        seen.add(entry["file"])
        entries.append(entry)
json.dump(entries, open(sys.argv[2], "w"), indent=1)
EOF
}
files_of() { # files_of <tree>: the sources of the tree's database
  python3 -c 'import json,sys; print("\n".join(e["file"] for e in json.load(open(sys.argv[1]))))' "$dir/$1/db/compile_commands.json"
}
configure tree -DZUVO_UNITY=OFF

# Every tracked source must be in the database, or its names would go unchecked.
excluded='(^|/)node_modules/|^tests/[^ ]*/data/|^fuzz/corpus/|^build[^/]*/'
missing=$(comm -23 <(git ls-files -- '*.cpp' | grep -Ev "$excluded" | sed "s|^|$root/|" | sort) <(files_of tree | sort))
if [ -n "$missing" ]; then
  echo "apply-style.sh: these sources are in no target, so clang-tidy cannot check them:" >&2
  echo "$missing" >&2
  exit 2
fi
# The fixes come from each source on its own. The check reads the unity tree instead, each
# program and library one translation unit (README.md "Unity builds"), and the benchmark
# programs, a source each, together in one more: the same findings in under half the time, since
# the heavy headers are parsed once per unit instead of once per source (the header filter of
# .clang-tidy covers the sources a unit includes). A unit that does not compile as one is checked
# source by source (below).
db=tree
if [ $check -eq 1 ]; then
  configure unity -DZUVO_UNITY=ON -DZUVO_UNITY_LIBRARIES=ON -DZUVO_UNITY_BATCH_SIZE=0
  # The benchmark sources, each in a namespace of its own, so that the helpers of two programs
  # may share a name; the headers they include come first, outside those namespaces, and the
  # macros a source defines are undefined after it. A unit for each set of compile options; a
  # source that replaces the global allocation functions or declares C linkage cannot be put in
  # a namespace and stays a unit of its own.
  mkdir -p "$dir/unity/groups"
  python3 - "$dir/unity/db/compile_commands.json" "$dir/unity/groups" "$root" <<'EOF'
import json, os, re, sys
database, groups, root = sys.argv[1:4]
entries = json.load(open(database))
kept, sets = [], {}
def namespace_safe(source):
    return not re.search(r'\boperator\s+(new|delete)\b|\bextern\s+"C"', open(source).read())
for entry in entries:
    if entry["file"].startswith(root + "/bench/") and namespace_safe(entry["file"]):
        options = re.sub(r" -o \S+", "", entry["command"].replace(entry["file"], "@SOURCE@"))
        sets.setdefault((entry["directory"], options), []).append(entry["file"])
    else:
        kept.append(entry)
for number, ((directory, options), sources) in enumerate(sets.items()):
    unit = f"{groups}/bench_{number}.cpp"
    includes = []
    for source in sources:
        for line in open(source):
            found = re.match(r'\s*#\s*include\s*(<[^>]+>|"([^"]+)")', line)
            if found and (found.group(2) is None or os.path.exists(f"{root}/{found.group(2)}")):
                if found.group(1) not in includes:
                    includes.append(found.group(1))
    text = ["// The benchmark sources for clang-tidy (scripts/apply-style.sh --check)."]
    text += [f"#include {header}" for header in includes]
    for index, source in enumerate(sources):
        text += [f"namespace zuvo_style_bench_{index} {{", f'#include "{source}"', "}"]
        macros = re.findall(r'^\s*#\s*define\s+([A-Za-z_][A-Za-z0-9_]*)', open(source).read(), re.M)
        text += [f"#undef {macro}" for macro in dict.fromkeys(macros)]
    open(unit, "w").write("\n".join(text) + "\n")
    kept.append({"directory": directory, "command": options.replace("@SOURCE@", unit), "file": unit})
# The largest units first, so that the last ones to end are short.
def sources_of(entry):
    return len(re.findall(r'^#include "', open(entry["file"]).read(), re.M)) if "/Unity/" in entry["file"] or entry["file"].startswith(groups) else 1
kept.sort(key=lambda entry: -sources_of(entry))
json.dump(kept, open(database, "w"), indent=1)
EOF
  db=unity
fi
mapfile -t sources < <(files_of $db)

# One clang-tidy per source, STYLE_JOBS at once; each writes its findings and fixes to a file of
# its own (the configuration is .clang-tidy, and uaclient/client/.clang-tidy for that folder).
rm -rf "$dir/fixes" && mkdir -p "$dir/fixes"
export tidy dir
run_tidy() { # run_tidy <tree> <name prefix> <sources...>: fixes/<prefix><n>.log, .rc and .yaml
  local db=$dir/$1/db prefix=$2 status=0; shift 2
  printf '%s\n' "$@" | awk -v prefix="$prefix" '{ print prefix NR "\t" $0 }' |
    DB=$db xargs -P "$jobs" -L 1 sh -c '"$tidy" -p "$DB" --quiet --export-fixes="$dir/fixes/$0.yaml" "$1" \
      >"$dir/fixes/$0.log" 2>&1; echo "$?" >"$dir/fixes/$0.rc"' || status=$?
  # clang-tidy exits 1 when it has findings (they are errors, .clang-tidy); more means it failed.
  if [ $status -ne 0 ] || [ "$(cat "$dir/fixes/$prefix"*.rc | sort -u | grep -cvx '[01]')" -ne 0 ] ||
    [ "$(ls "$dir/fixes/$prefix"*.rc | wc -l)" -ne $# ]; then
    echo "apply-style.sh: clang-tidy failed (logs in $dir/fixes)" >&2
    exit 2
  fi
}
compile_errors() { # compile_errors <log>: the lines of errors that are not findings
  grep -E '^/[^ ]+:[0-9]+:[0-9]+: error: ' "$1" | grep -v '\[readability-' || true
}
run_tidy $db u "${sources[@]}"
if [ $check -eq 1 ]; then
  # A unit whose sources do not compile together (two of them define the same file-local name)
  # is checked source by source, so that the findings never depend on the units.
  for ((i = 1; i <= ${#sources[@]}; i++)); do
    case "${sources[i - 1]}" in "$dir"/*) ;; *) continue ;; esac
    errors=$(compile_errors "$dir/fixes/u$i.log")
    [ -n "$errors" ] || continue
    echo "apply-style.sh: the sources of ${sources[i - 1]#"$dir"/} do not compile as one unit; each is checked on its own:" >&2
    head -n 3 <<<"$errors" | sed "s|^$root/|  |" >&2
    mv "$dir/fixes/u$i.log" "$dir/fixes/u$i.unit"
    mapfile -t members < <(sed -n 's/^#include "\(\/.*\.cpp\)"$/\1/p' "${sources[i - 1]}")
    run_tidy tree "s$i-" "${members[@]}"
  done
fi

# The findings: "file:line:col: error: text [check]" lines, each once (a header's finding shows
# in every file that includes it). A source clang-tidy could not compile fails the run.
cat "$dir"/fixes/*.log | grep -E '^/[^ ]+:[0-9]+:[0-9]+: error: ' | sed "s|^$root/||" | sort -u \
  >"$dir/findings.txt" || true
if grep -v '\[readability-' "$dir/findings.txt" >&2; then
  echo "apply-style.sh: clang-tidy could not compile the sources above" >&2
  exit 2
fi
count=$(wc -l <"$dir/findings.txt")

if [ $check -eq 1 ]; then
  if [ "$count" -gt 0 ]; then
    cat "$dir/findings.txt" >&2
    echo "apply-style.sh: $count places break the naming or brace rules (run scripts/apply-style.sh)" >&2
    exit 1
  fi
  exit 0
fi

# What clang-tidy reports without a fix (a name used inside a macro, a new name that a declaration
# in scope already has) is left for a hand edit: listed at the end.
python3 - "$dir/fixes" "$root" >"$dir/unfixable.txt" <<'EOF'
import glob, sys, yaml
found = set()
for path in glob.glob(sys.argv[1] + "/*.yaml"):
    for d in (yaml.safe_load(open(path)) or {}).get("Diagnostics", []):
        m = d["DiagnosticMessage"]
        if not m.get("Replacements"):
            found.add((m["FilePath"].replace(sys.argv[2] + "/", ""), m["FileOffset"], m["Message"]))
for f, offset, message in sorted(found):
    print(f"{f} (offset {offset}): {message}")
EOF

# The fixes, each applied once (clang-apply-replacements merges a header's fixes from every file
# that includes it), then the layout.
if [ "$count" -gt 0 ]; then
  "$apply" "$dir/fixes"
fi
bash scripts/format.sh
echo "apply-style.sh: $count findings fixed" >&2
if [ -s "$dir/unfixable.txt" ]; then
  cat "$dir/unfixable.txt" >&2
  echo "apply-style.sh: clang-tidy cannot fix the names above: rename them by hand" >&2
  exit 1
fi
# A new name can still hide or clash with a name in an inner scope that clang-tidy 14 does not
# compare (a lambda renamed to the name of a variable beside it): the check compiles every
# source again and lists such clashes as compile errors.
if [ "$count" -gt 0 ]; then
  bash "$0" --check
fi
