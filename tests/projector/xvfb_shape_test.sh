#!/usr/bin/env bash
# Shaped and transparent projectors on an X server with a window manager. A frameless projector
# with an elliptic clip shape has that shape's extents (xwininfo -shape) and shows the desktop
# outside it; a transparent one shows the desktop through its background pixels: cut to a mask
# without a compositor, a 32-bit window blended by the compositor (xcompmgr) when one runs.
# With SCREENSHOTS=DIR the shaped projector and the transparent one over the compositor are
# saved there (projector-shaped.png, projector-transparent.png).
# Skipped (77) when Xvfb is not installed.
# usage: xvfb_shape_test.sh KELPO_PACK PROJECTOR MOVIE
set -euo pipefail
pack=$1 projector=$2 movie=$3
. "$(dirname "$0")/xvfb_session.sh" xprop import display convert python3 xsetroot

# A desktop that is neither black nor the movie's colours, and a picture window behind where
# the projectors go (a compositor draws the root as it likes; a window it draws as it is).
xsetroot -mod 8 8 -fg '#3a6ea5' -bg '#d8e4ef'
convert -size 640x520 pattern:checkerboard +level-colors '#1d4f7a,#f0e6c8' "$work/backdrop.png"
display -geometry +0+0 -title backdrop "$work/backdrop.png" &
pids+=($!)
find_window backdrop >/dev/null

# An ellipse filling the 400×300 movie, 20 pixels in from its edges: one rectangle per row.
python3 - "$work/round.msk" <<'PY'
import struct, sys
rects = []
for y in range(20, 280):
    dy = (y + 0.5 - 150) / 130
    half = int(180 * max(0.0, 1 - dy * dy) ** 0.5)
    if half > 0:
        rects.append((200 - half, y, 200 + half, y + 1))
body = b''.join(struct.pack('<4i', *r) for r in rects)
data = struct.pack('<4I4i', 32, 1, len(rects), len(body), 20, 20, 380, 280) + body
open(sys.argv[1], 'wb').write(struct.pack('<I', len(data)) + data)
PY

# Every projector is frameless at 100,100 with the movie's size and carries the mask.
extra_sections="[masks]
round = $work/round.msk
"
shaped_projector() {
    make_projector "$@" 'borderStyle = $BSNONE' 'windowSize = 3' 'width = 400' 'height = 300' \
        'pos = 9' 'x = 100' 'y = 100'
}
stop_last() {
    kill "${pids[-1]}" 2>/dev/null || true
    wait "${pids[-1]}" 2>/dev/null || true
    unset 'pids[-1]'
}

# pixel X Y FILE: the colour at a screen point of a screenshot, as #RRGGBB.
pixel() { convert "$3" -format "%[hex:p{$1,$2}]" info: | cut -c1-6 | sed 's/^/#/'; }
expect_pixel() { # X Y FILE WANT WHAT
    local got
    got=$(pixel "$1" "$2" "$3")
    [ "${got,,}" = "${4,,}" ] || { echo "FAIL: $5 at $1,$2 is $got, not $4"; exit 1; }
}
shot() { import -window root "$work/$1.png"; }
# The extents of the window's bounding shape; empty when it has none.
shape_extents() { xwininfo -shape -id "$1" | awk '/Window shape extents/ {print $4}'; }

shot desktop
desk() { pixel "$1" "$2" "$work/desktop.png"; }

# The clip shape.
shaped_projector shaped 'windowShape = 2' 'shapeSource = round'
start shaped
sleep 0.7
extents=$(shape_extents "$window")
[ "$extents" = "358x260+21+20" ] || { echo "FAIL: shape extents $extents"; exit 1; }
shot shaped
expect_pixel 300 220 "$work/shaped.png" '#e04f3f' "the red square inside the shape"
expect_pixel 130 105 "$work/shaped.png" "$(desk 130 105)" "the desktop outside the shape"
expect_pixel 300 125 "$work/shaped.png" '#1e3a5f' "the movie's background inside the shape"
[ -z "${SCREENSHOTS:-}" ] ||
    convert "$work/shaped.png" -crop 480x380+60+60 +repage "$SCREENSHOTS/projector-shaped.png"
echo "shaped: extents $extents"
stop_last

# Transparent, no compositor: the opaque pixels are the mask.
shaped_projector transparent 'windowShape = 1'
start transparent
sleep 0.7
extents=$(shape_extents "$window")
height=$(sed -E 's/^[0-9]+x([0-9]+).*/\1/' <<<"$extents")
[ -n "$height" ] && [ "$height" -lt 300 ] || { echo "FAIL: transparent window not cut: $extents"; exit 1; }
shot transparent-mask
expect_pixel 110 110 "$work/transparent-mask.png" "$(desk 110 110)" "the desktop through the background"
expect_pixel 200 170 "$work/transparent-mask.png" '#f2c14e' "the yellow rectangle"
echo "transparent without a compositor: mask extents $extents"
stop_last

# Transparent with a compositor: a 32-bit window blended over the desktop.
if command -v xcompmgr >/dev/null; then
    xcompmgr >"$work/xcompmgr.log" 2>&1 &
    pids+=($!)
    find_window xcompmgr >/dev/null # its selection window: it composites from now on
    sleep 0.3
    shot desktop
    start transparent
    sleep 0.7
    depth=$(xwininfo -id "$window" | awk '/Depth:/ {print $2}')
    [ "$depth" = 32 ] || { echo "FAIL: transparent window of depth $depth"; exit 1; }
    extents=$(shape_extents "$window")
    [ -z "$extents" ] || [ "$extents" = "400x300+0+0" ] || { echo "FAIL: composited window cut: $extents"; exit 1; }
    shot transparent-composited
    expect_pixel 110 110 "$work/transparent-composited.png" "$(desk 110 110)" \
        "the desktop through the background"
    expect_pixel 200 170 "$work/transparent-composited.png" '#f2c14e' "the yellow rectangle"
    [ -z "${SCREENSHOTS:-}" ] || convert "$work/transparent-composited.png" \
        -crop 480x380+60+60 +repage "$SCREENSHOTS/projector-transparent.png"
    echo "transparent with a compositor: depth $depth"
    stop_last
else
    echo "xcompmgr is not installed: the composited case is skipped"
fi
