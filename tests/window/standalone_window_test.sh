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

for tool in Xvfb xdotool import; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIPPED: $tool is not installed (tools/vantor.sh deps installs it)"
    exit 77
  fi
done

work=$(mktemp -d)
xvfb_pid="" app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAILED: $*"
  [ -s "$work/app.log" ] && { echo "--- Standalone output:"; tail -20 "$work/app.log"; }
  exit 1
}

# Xvfb picks a free display number itself and writes it to the given descriptor.
Xvfb -displayfd 3 -screen 0 1024x900x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(head -1 "$work/display")"
echo "X server on $DISPLAY"

export HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/.config"
mkdir -p "$HOME"
settings="$HOME/.config/Orvistal Vantor.settings"

# The editor's canvas is 422 x 689 at its default size, at the bottom of the window, inside a
# border as wide on every side.
wid="" ex=0 ey=0 win_w=0
open_window() {
  (cd "$work" && exec "$standalone") >>"$work/app.log" 2>&1 &
  app_pid=$!
  wid=""
  for _ in $(seq 200); do
    wid=$(xdotool search --onlyvisible --name '^Orvistal Vantor$' 2>/dev/null | head -1 || true)
    [ -n "$wid" ] && break
    kill -0 "$app_pid" 2>/dev/null || fail "the Standalone exited before opening its window"
    sleep 0.1
  done
  [ -n "$wid" ] || fail "no window within 20 s"
  sleep 1.5 # first paint, attachments settled
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  win_w=$WIDTH
  local border=$(((WIDTH - 422) / 2))
  ex=$((X + border)) ey=$((Y + HEIGHT - border - 689))
  echo "window $wid at $X,$Y ${WIDTH}x$HEIGHT, canvas at $ex,$ey"
}

# Moves to a point given in canvas units.
at() { xdotool mousemove --sync $((ex + $1)) $((ey + $2)); }

close_window() {
  # The close button sits at the right end of the window's own title bar.
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  xdotool mousemove --sync $((X + win_w - 17)) $((Y + 13)) click 1
  for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$app_pid" 2>/dev/null; then fail "the window did not close from its close button"; fi
  wait "$app_pid" || fail "the Standalone exited with status $?"
  app_pid=""
  [ -s "$settings" ] || fail "the Standalone saved no settings at $settings"
}

value() { awk -F= -v id="$1" '$1 == id { print $2 }' "$2"; }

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
mkdir -p "$(dirname "$screenshot")"
import -window "$wid" "$screenshot" || fail "no screenshot"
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
