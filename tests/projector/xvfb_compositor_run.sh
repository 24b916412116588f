#!/usr/bin/env bash
# Runs a command on an X server with a window manager and a compositor (xcompmgr): window tests
# that need per-pixel alpha. Skipped (77) without Xvfb or xcompmgr.
# usage: xvfb_compositor_run.sh COMMAND [ARG...]
set -euo pipefail
. "$(dirname "$0")/xvfb_session.sh" xcompmgr
xcompmgr >"$work/xcompmgr.log" 2>&1 &
pids+=($!)
find_window xcompmgr >/dev/null # its selection window: it composites from now on
sleep 0.3
"$@"
