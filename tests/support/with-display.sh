#!/usr/bin/env bash
# Runs a command with an X display of its own: Xvfb plus icewm, which provides the tray and handles
# window activation. Both are stopped when the command ends; its exit code is passed on.
#   tests/support/with-display.sh COMMAND [ARGS...]
set -uo pipefail

# Xvfb picks a free display number itself, holding it by its lock file, and writes it to the pipe once
# it takes connections; a number chosen here could be taken by a parallel run in between.
log=$(mktemp /tmp/qiwu-xvfb.XXXXXX.log)
coproc xvfb { exec Xvfb -displayfd 1 -screen 0 1600x1000x24 -nolisten tcp -noreset 2>"$log"; }
xvfb_pid=$xvfb_PID
wm_pid=""
cleanup() {
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
    kill "$xvfb_pid" 2>/dev/null
    wait 2>/dev/null
    [ -n "${ICEWM_PRIVCFG:-}" ] && rm -rf "$ICEWM_PRIVCFG"
}
trap cleanup EXIT

number=""
read -r -t 10 number <&"${xvfb[0]}" || true
[ -n "$number" ] || { echo "with-display: Xvfb did not start, see $log" >&2; exit 1; }
export DISPLAY=":$number"
mv "$log" "/tmp/qiwu-xvfb-$number.log"

# Titles in a face with the Chinese characters, so that the screenshots show the windows' titles.
export ICEWM_PRIVCFG=/tmp/qiwu-icewm-$number
mkdir -p "$ICEWM_PRIVCFG"
printf 'TitleFontNameXft="WenQuanYi Zen Hei:size=10"\nNormalTaskBarFontNameXft="WenQuanYi Zen Hei:size=9"\n' \
    >"$ICEWM_PRIVCFG/preferences"
icewm >/tmp/qiwu-icewm-$number.log 2>&1 &
wm_pid=$!
# The window manager is ready once it has announced itself on the root window.
for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
done
kill -0 "$wm_pid" 2>/dev/null || { echo "with-display: icewm did not start" >&2; exit 1; }

"$@"
