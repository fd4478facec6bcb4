#!/bin/sh
# Formats the project's C++ sources with clang-format-14 and the .clang-format
# at the root. With --check nothing is changed: every file that would change
# is named and the run fails. app/common/status.cc is left as it is: the file
# and line of its two assertions are part of what it promises.
#   Usage: format.sh [--check]
set -eu
cd "$(dirname "$0")/.."
fmt=$(command -v clang-format-14 || true)
[ -n "$fmt" ] || { echo "format: clang-format-14 is not installed (scripts/setup.sh)" >&2; exit 2; }
case "${1:-}" in
  "") mode=fix ;;
  --check) mode=check ;;
  -h|--help) sed -n '2,6p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
  *) echo "format: unknown option '$1' (see --help)" >&2; exit 2 ;;
esac
files=$(git ls-files '*.cc' '*.h' | grep -v -x 'app/common/status.cc')
if [ "$mode" = fix ]; then
  # shellcheck disable=SC2086
  printf '%s\n' $files | xargs -P "$(nproc)" -n 20 "$fmt" -i
  exit 0
fi
bad=""
for f in $files; do
  if ! "$fmt" --dry-run -Werror "$f" >/dev/null 2>&1; then bad="$bad $f"; fi
done
if [ -n "$bad" ]; then
  echo "format: these files are not formatted (run sh scripts/format.sh):" >&2
  printf '  %s\n' $bad >&2
  exit 1
fi
