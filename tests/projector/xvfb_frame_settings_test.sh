#!/usr/bin/env bash
# A projector packed with border style "none" at a fixed place, on an X server with a window
# manager: the window has no decorations (_MOTIF_WM_HINTS) and sits at that place with its
# custom size; a second one, resizable at the bottom-right of the work area, is decorated.
# Skipped (77) when Xvfb is not installed.
# usage: xvfb_frame_settings_test.sh KELPO_PACK PROJECTOR MOVIE
set -euo pipefail
pack=$1 projector=$2 movie=$3
. "$(dirname "$0")/xvfb_session.sh" xprop

field() { awk -v key="$1" -F: '$1 ~ key {gsub(/ /, "", $2); print $2}' <<<"$info"; }

# hint N: the Nth number of _MOTIF_WM_HINTS (1 flags, 2 functions, 3 decorations, ...).
hint() { sed -E 's/.*= *//' <<<"$hints" | awk -F', *' -v n="$1" '{print $n}'; }

# inspect WINDOW: its geometry into $info, its hints into $hints, once the manager has it.
inspect() {
    sleep 0.5
    info=$(xwininfo -id "$1")
    hints=$(xprop -id "$1" _MOTIF_WM_HINTS)
}

make_projector frameless 'borderStyle = $BSNONE' 'windowSize = 3' 'width = 320' 'height = 240' \
    'pos = 9' 'x = 40' 'y = 50'
start frameless
inspect "$window"
# decorations 0, with the flag (0x2) that says the decorations field counts
[ "$(($(hint 1) & 2))" = 2 ] && [ "$(($(hint 3)))" = 0 ] || { echo "FAIL: decorated: $hints"; exit 1; }
geometry="$(field 'Absolute upper-left X'),$(field 'Absolute upper-left Y') $(field Width)x$(field Height)"
[ "$geometry" = "40,50 320x240" ] || { echo "FAIL: frameless window at $geometry"; exit 1; }
echo "frameless: $geometry, $hints"

make_projector framed 'borderStyle = $BSRESIZABLE' 'borderIcons = 0x1111' 'windowSize = 3' \
    'width = 300' 'height = 200' 'pos = $ASBOTTOMRIGHT'
start framed
inspect "$window"
[ "$(($(hint 3)))" != 0 ] || { echo "FAIL: no decorations: $hints"; exit 1; }
# The whole window, decorations included, ends within the screen's bottom-right corner.
right=$(($(field 'Absolute upper-left X') + $(field Width)))
bottom=$(($(field 'Absolute upper-left Y') + $(field Height)))
[ "$right" -le 1024 ] && [ "$bottom" -le 768 ] && [ "$right" -ge 900 ] && [ "$bottom" -ge 640 ] ||
    { echo "FAIL: framed window ends at $right,$bottom"; exit 1; }
echo "framed: client ends at $right,$bottom, $hints"
