# Sourced by the Xvfb tests: skips (77) without the tools named, then starts Xvfb (1024×768)
# with the openbox window manager, sets DISPLAY and a private TMPDIR, registry and runtime
# directory under $work, and stops it all on exit.
# usage: . xvfb_session.sh TOOL...
for tool in Xvfb openbox xwininfo "$@"; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

# Sanitizer builds: leaks inside the X11 platform's system libraries are not ours (and the
# list of suppressions used would be output on standard error, which the tests check).
export LSAN_OPTIONS="suppressions=$(dirname "${BASH_SOURCE[0]}")/lsan_system.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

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

# Prints the id of the first window with this title, waiting up to 5 s; fails without one.
find_window() {
    local window=""
    for _ in $(seq 50); do
        window=$(xwininfo -name "$1" 2>/dev/null | awk '/Window id:/ {print $4}') || true
        [ -n "$window" ] && break
        sleep 0.1
    done
    [ -n "$window" ] || { echo "FAIL: no window \"$1\"" >&2; return 1; }
    echo "$window"
}

# make_projector NAME SETTINGS...: packs $work/NAME with $pack: a projector of $movie (extract
# mode) captioned NAME, with these [settings] lines; $extra_sections ends the description.
make_projector() {
    local name=$1
    shift
    {
        printf '[project]\nid = Kelpo Test/%s\noutput = %s\n[settings]\ncaption = "%s"\n' \
            "$name" "$work/$name" "$name"
        printf '%s\n' "$@"
        printf '[movies]\nmode = extract\nmovie = %s\n' "$movie"
        printf '%s' "${extra_sections:-}"
    } >"$work/$name.ini"
    "$pack" "$work/$name.ini" >/dev/null
}

# start NAME: runs the projector $work/NAME; its window id goes into $window.
start() {
    "$work/$1" >"$work/$1.out" 2>"$work/$1.err" &
    pids+=($!)
    window=$(find_window "$1")
}
