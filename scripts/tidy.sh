#!/bin/sh
# Runs clang-tidy (Debian's clang-tidy-14, checks in .clang-tidy) over the
# project's own sources named in a build's compile_commands.json, in
# parallel; tests, benchmarks and fuzz targets are left out, and of the
# headers only the project's are checked. Compiler warnings are the builds'
# business (-Werror there), so clang's own are off here. Any finding fails
# the run.
#   Usage: tidy.sh BUILD-DIR
set -eu
cd "$(dirname "$0")/.."
build=${1:?usage: tidy.sh BUILD-DIR}
db="$build/compile_commands.json"
[ -f "$db" ] || { echo "tidy: no $db (configure that build first)" >&2; exit 2; }
tidy=$(command -v clang-tidy-14 || true)
[ -n "$tidy" ] || { echo "tidy: clang-tidy-14 is not installed (scripts/setup.sh)" >&2; exit 2; }
root=$PWD
jobs=${JOBS:-$(nproc)}

out=$(mktemp)
trap 'rm -f "$out"' EXIT
# The compile commands name each source with an absolute path.
python3 - "$db" "$root" <<'PY' |
import json, os, re, sys
db, root = sys.argv[1], sys.argv[2]
seen = set()
for entry in json.load(open(db)):
    path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    rel = os.path.relpath(path, root)
    if rel.startswith("..") or rel.startswith("build"):
        continue
    if re.search(r"_(test|bench|fuzz)\.cc$", rel) or path in seen:
        continue
    seen.add(path)
    print(path)
PY
xargs -P "$jobs" -n 4 "$tidy" -p "$build" --quiet --extra-arg=-w \
  --header-filter="^$root/(app|assets|tools|testing)/" >"$out" 2>/dev/null || status=$?
if grep -q 'warning:\|error:' "$out"; then
  grep -A3 'warning:\|error:' "$out" >&2
  echo "tidy: clang-tidy found problems" >&2
  exit 1
fi
if [ "${status:-0}" -ne 0 ]; then
  cat "$out" >&2
  echo "tidy: clang-tidy failed (exit ${status})" >&2
  exit 1
fi
echo "tidy: clean"
