#!/usr/bin/env bash
# Runs a command with an X display of its own: Xvfb plus icewm, which provides the tray and handles
# window activation. Both are stopped when the command ends; its exit code is passed on.
#   tests/support/with-display.sh COMMAND [ARGS...]
set -uo pipefail

display=""
for n in $(seq 90 140); do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "with-display: no free display number" >&2; exit 1; }

Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp -noreset >/tmp/qiwu-xvfb-${display#:}.log 2>&1 &
xvfb_pid=$!
wm_pid=""
cleanup() {
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
    kill "$xvfb_pid" 2>/dev/null
    wait 2>/dev/null
}
trap cleanup EXIT

export DISPLAY="$display"
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
xdpyinfo >/dev/null 2>&1 || { echo "with-display: Xvfb did not start" >&2; exit 1; }

icewm >/tmp/qiwu-icewm-${display#:}.log 2>&1 &
wm_pid=$!
# The window manager is ready once it has announced itself on the root window.
for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
done
kill -0 "$wm_pid" 2>/dev/null || { echo "with-display: icewm did not start" >&2; exit 1; }

"$@"
