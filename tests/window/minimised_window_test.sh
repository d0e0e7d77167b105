#!/usr/bin/env bash
# A minimised editor stands still: in the Standalone under an X server of its own, the editor's
# pixels change from one moment to the next while it is shown (the screen plays, the power
# button pulses), stop changing once the window is marked minimised, and change again once it is
# restored. The X server runs no window manager, so vantor_window_state marks the window the way
# one would; the window stays mapped, so its pixels can still be read.
#
#   minimised_window_test.sh STANDALONE WINDOW_STATE_TOOL
#
# Exits 77 (skipped) only when Xvfb, xdotool or ImageMagick's import is not installed.

set -euo pipefail

standalone=$1 window_state=$2

source "$(dirname "$0")/window_session.sh"

# A fingerprint of the editor's pixels as the X server holds them (the Standalone's own title
# bar and banner are not the editor's).
pixels() { import -window root -crop "422x689+$ex+$ey" rgb:- | md5sum | cut -d' ' -f1; }

# Whether the window's pixels change within a second, looked at four times.
moves() {
  local first
  first=$(pixels)
  for _ in 1 2 3 4; do
    sleep 0.25
    [ "$(pixels)" != "$first" ] && return 0
  done
  return 1
}

"$window_state" --intern
open_window
moves || fail "the open window does not move"

"$window_state" "$wid" iconic
sleep 1 # the canvas asks the display server twice a second; what was asked for is painted
moves && fail "the minimised window still paints"

"$window_state" "$wid" normal
sleep 0.3
moves || fail "the restored window stands still"

close_window
echo "PASSED"
