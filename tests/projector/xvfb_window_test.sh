#!/usr/bin/env bash
# The example projector on an X server (Xvfb with the openbox window manager): its window
# shows at the movie's stage size (400×300) with the movie's background colour, and the
# projector exits with 0 when the movie quits. Skipped (77) when Xvfb is not installed.
# usage: xvfb_window_test.sh PROJECTOR
set -euo pipefail
projector=$1
for tool in Xvfb openbox xwininfo import convert; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

# Sanitizer builds: leaks inside the X11 platform's system libraries are not ours.
export LSAN_OPTIONS="suppressions=$(dirname "$0")/lsan_system.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display and writes its number to the descriptor given.
exec {display_fd}<> <(:)
Xvfb -displayfd "$display_fd" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
read -r -t 10 display <&"$display_fd"
export DISPLAY=":$display" QT_QPA_PLATFORM=xcb
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
sleep 0.5

mkdir -p "$work/tmp" "$work/runtime"
chmod 700 "$work/runtime"
export TMPDIR="$work/tmp" KELPO_REGISTRY="$work/registry.sqlite3" XDG_RUNTIME_DIR="$work/runtime"
"$projector" >"$work/out.txt" 2>"$work/err.txt" &
projector_pid=$!

window=""
for _ in $(seq 50); do
    window=$(xwininfo -name "Kelpo example projector" 2>/dev/null | awk '/Window id:/ {print $4}') || true
    [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || { echo "FAIL: no projector window"; exit 1; }
sleep 0.3
info=$(xwininfo -id "$window")
width=$(awk '/Width:/ {print $2}' <<<"$info")
height=$(awk '/Height:/ {print $2}' <<<"$info")
[ "$width" = 400 ] && [ "$height" = 300 ] || { echo "FAIL: window is ${width}x${height}"; exit 1; }

import -window "$window" "$work/shot.png"
pixel=$(convert "$work/shot.png" -format '%[pixel:p{5,5}]' info:)
case "$pixel" in
"srgb(30,58,95)" | "rgb(30,58,95)" | "#1E3A5F"*) ;;
*) echo "FAIL: background pixel is $pixel"; exit 1 ;;
esac

wait "$projector_pid" || { echo "FAIL: exit status $?"; cat "$work/err.txt"; exit 1; }
grep -q "movie: last frame, quitting" "$work/out.txt" || { echo "FAIL: output"; cat "$work/out.txt"; exit 1; }
echo "window ${width}x${height}, background $pixel"
