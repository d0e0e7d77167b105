#!/usr/bin/env bash
# The editor in a real window, end to end: starts the Standalone under an X server of its own
# with an empty HOME, clicks the PLATE key, drags the DECAY knob up, scrolls the MIX knob up,
# takes a screenshot, closes the window with its close button and reads the parameters back
# from the state the Standalone saved on closing. A first session without any input gives the
# values to compare against.
#
#   standalone_window_test.sh STANDALONE STATE_READER SCREENSHOT
#
# Exits 77 (skipped) only when Xvfb, xdotool or ImageMagick's import is not installed.

set -euo pipefail

standalone=$1 reader=$2 screenshot=$3

source "$(dirname "$0")/window_session.sh"

# Session 1: open and close, to learn the starting values.
open_window
close_window
"$reader" "$settings" >"$work/before.txt" || fail "cannot read the first session's state"

# Session 2: the same state again, now played with.
open_window
at 190 544; xdotool click 1                                   # the PLATE key
at 210 472; xdotool mousedown 1                               # the DECAY knob, dragged up 60 units
for dy in 10 20 30 40 50 60; do at 210 $((472 - dy)); done
xdotool mouseup 1
at 332 628; xdotool click --repeat 3 --delay 80 4             # the MIX knob, three wheel steps up
sleep 0.5
screenshot "$screenshot"
close_window
"$reader" "$settings" >"$work/after.txt" || fail "cannot read the second session's state"

echo "--- before"; cat "$work/before.txt"
echo "--- after"; cat "$work/after.txt"

check() { awk "BEGIN { exit !($1) }" || fail "$2"; }
mode0=$(value mode "$work/before.txt") mode1=$(value mode "$work/after.txt")
decay0=$(value decaySeconds "$work/before.txt") decay1=$(value decaySeconds "$work/after.txt")
mix0=$(value mix "$work/before.txt") mix1=$(value mix "$work/after.txt")
check "$mode0 != 1" "the test needs a start mode other than Plate (found $mode0)"
check "$mode1 == 1" "clicking PLATE gave mode $mode1"
check "$decay1 > $decay0 * 1.5" "dragging DECAY up moved it from $decay0 to $decay1 s"
check "$mix1 > $mix0" "scrolling MIX up moved it from $mix0 to $mix1 %"
for id in inputDb outputDb size predelayMs drift drive highpassHz lowpassHz bypass; do
  check "$(value $id "$work/before.txt") == $(value $id "$work/after.txt")" "$id changed although nothing touched it"
done
echo "screenshot: $screenshot"
echo "PASSED"
