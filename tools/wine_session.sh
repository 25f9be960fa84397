#!/usr/bin/env bash
# Prepares Wine for the Windows build's tests (cmake --workflow --preset windows):
# a fresh prefix at $WINEPREFIX (by default the windows preset's, build/windows/wine),
# with Wine's crash debugger off, and a wineserver that stays up.
#
#   tools/wine_session.sh
#   WINEPREFIX=$PWD/build/windows/wine /usr/lib/wine/wineserver -k    # ends it
#
# Why: a program that dies of an access violation must fail its test, but Wine's
# automatic crash debugger can end it with status 0; Debugger=false in the AeDebug key
# turns the debugger off. And the first Wine program of a session starts Wine's
# background processes, which keep its standard output open: under CTest that is a
# test's pipe, and CTest then waits for the whole session to end. Started here, they
# hold /dev/null instead.
set -euo pipefail
cd "$(dirname "$0")/.."

export WINEPREFIX="${WINEPREFIX:-$PWD/build/windows/wine}"
export WINEDEBUG=-all
if [[ "$WINEPREFIX" != /* || "$WINEPREFIX" -ef "$HOME/.wine" ]]; then
  echo "wine_session.sh: WINEPREFIX must be an absolute path of a scratch prefix, not $WINEPREFIX" >&2
  exit 2
fi
wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)

if [[ -e "$WINEPREFIX" ]]; then
  "$wineserver" -k >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
fi
mkdir -p "$WINEPREFIX"
"$wineserver" -p </dev/null >/dev/null 2>&1
"$wine" cmd /c exit </dev/null >/dev/null 2>&1

key='HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug'
"$wine" reg add "$key" /v Debugger /t REG_SZ /d false /f </dev/null >/dev/null 2>&1
if ! "$wine" reg query "$key" /v Debugger </dev/null 2>/dev/null | grep -q 'REG_SZ *false'; then
  echo "wine_session.sh: could not turn off the crash debugger in $WINEPREFIX" >&2
  exit 1
fi
echo "Wine ready: WINEPREFIX=$WINEPREFIX, crash debugger off, wineserver persistent"
