#!/usr/bin/env bash
# The Windows build's emulator (cmake/mingw-w64-x86_64.cmake): runs a program under
# Wine for CTest, test discovery and the consumer check, and passes on its output and
# exit status.
#
#   tools/wine_run.sh WINE PROGRAM [ARGUMENT...]
#
# About once in a thousand launches Wine fails to start the program: it ends at once,
# status 1, before the program has run. Wine (8.0, Debian's wine64, which has no
# preloader) then could not map its shared user data page where it must go, and says
# so on its "virtual" debug channel:
#
#   err:virtual:virtual_alloc_first_teb wine: failed to map the shared user data: c0000018
#
# That channel's errors are turned on here whatever WINEDEBUG says, so the message is
# there to be seen even under WINEDEBUG=-all. Such a launch alone is tried once more:
# a failed status, not a byte on the program's standard output, and on standard error
# a line in which Wine says it could not start the program ("wine: failed to ...",
# "wine: could not ...", "wine: cannot find ...", "wine client error ..."). A program
# that ran and failed, crashed or timed out is never run again, so a flaky test stays
# visible. A retried launch leaves a line on standard error, after Wine's own text.
#
# The program's standard output and standard error are passed on when it ends, each
# whole (test discovery reads the standard output alone).
set -u

if [[ $# -lt 2 ]]; then
  echo "usage: $0 WINE PROGRAM [ARGUMENT...]" >&2
  exit 2
fi
wine=$1
shift

launch_failure='^(err:[a-z]+:[A-Za-z0-9_]+ )?(wine: (failed to|could not|cannot find)|wine client error)'
export WINEDEBUG="${WINEDEBUG:+$WINEDEBUG,}err+virtual"
dir=$(mktemp -d "${TMPDIR:-/tmp}/wine_run.XXXXXX") || exit 125
trap 'rm -rf "$dir"' EXIT

for try in 1 2; do
  "$wine" "$@" >"$dir/out" 2>"$dir/err"
  status=$?
  if [[ $try == 1 && $status != 0 && ! -s $dir/out ]] && grep -qE "$launch_failure" "$dir/err"; then
    cat "$dir/err" >&2
    echo "wine_run.sh: Wine did not start $1 (status $status); launching it once more" >&2
    continue
  fi
  cat "$dir/out"
  cat "$dir/err" >&2
  exit "$status"
done
