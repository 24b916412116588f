#!/usr/bin/env bash
# The example projector on an X server (Xvfb with the openbox window manager): its window
# shows at the movie's stage size (400×300) with the movie's background colour, and the
# projector exits with 0 when the movie quits. Skipped (77) when Xvfb is not installed.
# usage: xvfb_window_test.sh PROJECTOR
set -euo pipefail
projector=$1
. "$(dirname "$0")/xvfb_session.sh" import convert

"$projector" >"$work/out.txt" 2>"$work/err.txt" &
projector_pid=$!

window=$(find_window "Kelpo example projector")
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
