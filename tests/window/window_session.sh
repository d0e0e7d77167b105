# Shared by the real-window tests (sourced, not run): checks the tools, starts an X server of
# its own with an empty HOME, and offers helpers to open the Standalone ($standalone), point at
# canvas units, take screenshots and close the window with its close button. Exits 77
# (skipped) only when Xvfb, xdotool or ImageMagick's import is not installed.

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

source "$(dirname "${BASH_SOURCE[0]}")/../support/xvfb.sh"
start_xvfb "$work" 1024x900x24 || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
xvfb_pid=$XVFB_PID
echo "X server on $DISPLAY"

# The user preset file lives under XDG_DATA_HOME on Linux: here, inside the empty HOME.
export HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/.config"
mkdir -p "$HOME"
settings="$HOME/.config/Orvistal Vantor.settings"
presets_file="$XDG_DATA_HOME/Audio/Presets/Orvistal/Orvistal Vantor/User/user_presets.xml"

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

# Clicks a point given in canvas units and lets the window answer.
click_at() { at "$1" "$2"; xdotool click 1; sleep 0.4; }

screenshot() {
  mkdir -p "$(dirname "$1")"
  import -window "$wid" "$1" || fail "no screenshot $1"
}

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
