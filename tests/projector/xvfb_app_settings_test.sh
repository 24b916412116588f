#!/usr/bin/env bash
# A script changes the window's settings while the projector runs, on an X server with a
# window manager: Appearance and SizeAndPos writes take the decorations away and move and
# resize the window, then give them back with a new caption in a corner; Behaviour puts it on
# top and Appearance.icon gives it an icon. Each stage waits for the test to look (a file named goN appears beside the projector).
# Skipped (77) when Xvfb is not installed.
# usage: xvfb_app_settings_test.sh KELPO_PACK
set -euo pipefail
pack=$1
. "$(dirname "$0")/xvfb_session.sh" xprop python3

# A 400×300 movie of one empty frame, which plays until the window closes.
movie="$work/movie.swf"
python3 - "$movie" <<'PY'
import struct, sys
bits = format(16, "05b") + "".join(format(v, "016b") for v in (0, 8000, 0, 6000))
bits += "0" * (-len(bits) % 8)
body = bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))
body += struct.pack("<HHHH", 12 << 8, 1, 1 << 6, 0)  # 12 fps, 1 frame, ShowFrame, End
open(sys.argv[1], "wb").write(b"FWS" + bytes([6]) + struct.pack("<I", 8 + len(body)) + body)
PY
# A 2×2 red bitmap for the window's icon.
python3 - "$work/icon.bmp" <<'PY'
import struct, sys
pixels = (b"\x00\x00\xff" * 2 + b"\x00\x00") * 2  # BGR rows padded to 4 bytes
header = struct.pack("<IiiHHIIiiII", 40, 2, 2, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
size = 14 + len(header) + len(pixels)
open(sys.argv[1], "wb").write(b"BM" + struct.pack("<IHHI", size, 0, 0, 54) + header + pixels)
PY

cat >"$work/init.kps" <<'SCRIPT'
var A = Application, stage = 0;
function step() {
  if (getAdditionalFile('go' + (stage + 1)) == null) return;
  stage++;
  if (stage == 1) {
    A.Appearance.borderStyle = $BSNONE;
    A.SizeAndPos.setCustomSizeAndPos(60, 70, 320, 240);
  } else if (stage == 2) {
    A.Appearance.borderStyle = $BSRESIZABLE;
    A.Appearance.borderIcons = $BIMINIMIZE | $BISYSTEMMENU;
    A.Appearance.caption = 'Second';
    A.SizeAndPos.pos = $ASBOTTOMRIGHT;
  } else if (stage == 3) {
    A.Behaviour.bAlwaysOnTop = true;
    A.Appearance.icon = getAppDir() + 'icon.bmp';
  } else {
    A.sendMessage(getMainWnd(), 0x10);
  }
  trace('stage ' + stage);
}
A.setInterval(step, 50);
SCRIPT
printf '[project]\nid = Kelpo Test/Settings\noutput = %s\n[settings]\ncaption = First\n%s\n' \
    "$work/proj" 'borderStyle = $BSSINGLE' >"$work/proj.ini"
printf 'windowSize = 3\nwidth = 200\nheight = 150\npos = 4\n' >>"$work/proj.ini"
printf '[movies]\nmode = extract\nmovie = %s\n[scripts]\nINITIALIZE = %s\n' "$movie" \
    "$work/init.kps" >>"$work/proj.ini"
"$pack" --base "$(dirname "$pack")/kelpo-projector" "$work/proj.ini" >/dev/null
"$work/proj" >"$work/out.txt" 2>"$work/err.txt" &
pids+=($!)
projector_pid=$!
window=$(find_window First)

# stage N: lets the script take step N and waits for it.
stage() {
    touch "$work/go$1"
    for _ in $(seq 50); do
        grep -q "stage $1" "$work/out.txt" && break
        sleep 0.1
    done
    grep -q "stage $1" "$work/out.txt" || { echo "FAIL: no stage $1"; cat "$work/err.txt"; exit 1; }
    sleep 0.5
}
field() { awk -v key="$1" -F: '$1 ~ key {gsub(/ /, "", $2); print $2}' <<<"$info"; }
decorations() { xprop -id "$1" _MOTIF_WM_HINTS | sed -E 's/.*= *//' | awk -F', *' '{print $3}'; }

stage 1
info=$(xwininfo -id "$window")
geometry="$(field 'Absolute upper-left X'),$(field 'Absolute upper-left Y') $(field Width)x$(field Height)"
[ "$geometry" = "60,70 320x240" ] || { echo "FAIL: after stage 1 at $geometry"; exit 1; }
[ "$(($(decorations "$window")))" = 0 ] || { echo "FAIL: still decorated"; exit 1; }
echo "stage 1: frameless at $geometry"

stage 2
window=$(find_window Second)
info=$(xwininfo -id "$window")
[ "$(($(decorations "$window")))" != 0 ] || { echo "FAIL: no decorations after stage 2"; exit 1; }
right=$(($(field 'Absolute upper-left X') + $(field Width)))
bottom=$(($(field 'Absolute upper-left Y') + $(field Height)))
[ "$right" -le 1024 ] && [ "$bottom" -le 768 ] && [ "$right" -ge 900 ] && [ "$bottom" -ge 640 ] ||
    { echo "FAIL: after stage 2 the window ends at $right,$bottom"; exit 1; }
echo "stage 2: decorated \"Second\" ending at $right,$bottom"

stage 3
window=$(find_window Second) # a new flag may give the frame a new native window
state=$(xprop -id "$window" _NET_WM_STATE)
grep -q _NET_WM_STATE_ABOVE <<<"$state" || { echo "FAIL: not on top: $state"; exit 1; }
icon=$(xprop -id "$window" _NET_WM_ICON)
grep -q "Icon (2 x 2)" <<<"$icon" || { echo "FAIL: no 2×2 icon: $icon"; exit 1; }
echo "stage 3: $state, a 2×2 icon"

touch "$work/go4"
wait "$projector_pid" || { echo "FAIL: exit status $?"; cat "$work/err.txt"; exit 1; }
[ ! -s "$work/err.txt" ] || { echo "FAIL: errors"; cat "$work/err.txt"; exit 1; }
