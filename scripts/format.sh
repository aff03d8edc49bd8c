#!/usr/bin/env bash
# Formats the tracked C++ sources (*.h, *.cpp) with clang-format and the tree's .clang-format.
#
#   scripts/format.sh                 formats every tracked source in place
#   scripts/format.sh --check         changes nothing; lists the sources that differ from the
#                                     layout and exits 1 when there are any (a CI step)
#   scripts/format.sh [--check] FILE...   only these files (those outside the set are skipped)
#
# Left alone: the test peer's packages (tests/peer/node_modules), data and corpus folders, and
# anything that is not C++. Hand-aligned tables in the sources sit between "// clang-format off"
# and "// clang-format on". Settings (environment): CLANG_FORMAT (the program, default
# clang-format-14 when installed, else clang-format), FORMAT_JOBS (files formatted at once,
# default: every core).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

check=0
if [ "${1:-}" = "--check" ]; then
  check=1
  shift
fi

# The layout is that of clang-format 14 (Debian 12); other versions break some lines otherwise.
if [ -z "${CLANG_FORMAT:-}" ]; then
  if command -v clang-format-14 >/dev/null; then CLANG_FORMAT=clang-format-14; else CLANG_FORMAT=clang-format; fi
fi
if ! command -v "$CLANG_FORMAT" >/dev/null; then
  echo "format.sh: $CLANG_FORMAT not found (apt-get install clang-format)" >&2
  exit 2
fi
version=$("$CLANG_FORMAT" --version)
case "$version" in
  *" version 14."*) ;;
  *) echo "format.sh: warning: the layout is made for clang-format 14; this is: $version" >&2 ;;
esac

# The sources: tracked *.h and *.cpp, without the excluded folders (paths from the tree's root).
excluded='(^|/)node_modules/|^tests/[^ ]*/data/|^fuzz/corpus/|^build[^/]*/'
sources() {
  if [ $# -gt 0 ]; then
    printf '%s\n' "$@"
  else
    git ls-files -- '*.h' '*.cpp'
  fi | grep -E '\.(h|cpp)$' | grep -Ev "$excluded" || true
}
mapfile -t files < <(sources "$@")
if [ ${#files[@]} -eq 0 ]; then
  exit 0
fi
jobs=${FORMAT_JOBS:-$(nproc)}

if [ $check -eq 0 ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -P "$jobs" -n 16 "$CLANG_FORMAT" -i --style=file
  exit 0
fi

# --check: clang-format --dry-run names each file it would change ("file:line:col: warning: ...");
# each batch passes on only those lines, one whole line per write, so parallel batches don't mix.
if ! "$CLANG_FORMAT" --style=file --dump-config "${files[0]}" >/dev/null; then
  echo "format.sh: .clang-format cannot be read" >&2
  exit 2
fi
mapfile -t unformatted < <(printf '%s\0' "${files[@]}" |
  xargs -0 -P "$jobs" -n 16 sh -c '"$0" --dry-run --ferror-limit=1 --style=file "$@" 2>&1 >/dev/null |
    grep --line-buffered -E "^[^ ]+\.(h|cpp):[0-9]+:[0-9]+: (warning|error):" | cut -d: -f1' "$CLANG_FORMAT" |
  sort -u)
if [ ${#unformatted[@]} -gt 0 ]; then
  echo "Not formatted (run scripts/format.sh):" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  exit 1
fi
