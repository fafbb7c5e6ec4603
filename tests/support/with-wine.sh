#!/usr/bin/env bash
# Runs a command (ctest, say) with a Wine session of its own for the Windows tests: a Wine prefix in
# the given folder, its server started once and kept running until the command ends, so that no test
# pays Wine's start-up alone. Run it on a display (with-display.sh): Wine's windows need one.
#   tests/support/with-wine.sh PREFIX COMMAND [ARGS...]
set -uo pipefail

# Each Wine process maps a page of its own at a fixed address as it starts. With the kernel's address
# randomisation something else now and then lies there already, and the process ends at once with exit
# code 1 ("failed to map the shared user data"): about one start in four thousand here. Wine, and
# everything started under it, runs without that randomisation.
if [ "${QIWU_WINE_FIXED_LAYOUT:-}" != 1 ]; then
    export QIWU_WINE_FIXED_LAYOUT=1
    exec setarch "$(uname -m)" --addr-no-randomize "$0" "$@"
fi

export WINEPREFIX=$(realpath -m "$1")
shift
export WINEARCH=win64 WINEDEBUG=-all
# Chinese Windows: GBK (code page 936) is the ANSI code page, as on the users' machines.
export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
# No Mono and no Gecko: nothing here needs .NET or the HTML engine, and asking for them would wait for
# a download.
export WINEDLLOVERRIDES="mscoree,mshtml="

mkdir -p "$WINEPREFIX"
cleanup() { wineserver -k 2>/dev/null; wineserver -w 2>/dev/null; }
trap cleanup EXIT

wineserver -p
wineboot -i >"$WINEPREFIX/wineboot.log" 2>&1 || { echo "with-wine: wineboot failed, see $WINEPREFIX/wineboot.log" >&2; exit 1; }
# A program that crashes with SEM_NOGPFAULTERRORBOX set ends at once on Windows; Wine's debugger shows a
# dialog all the same unless told not to.
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1 ||
    { echo "with-wine: the crash dialog could not be turned off" >&2; exit 1; }
"$@"
