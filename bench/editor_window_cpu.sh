#!/usr/bin/env bash
# What the open editor costs as users see it: the Standalone with its window open, untouched,
# under an X server of its own, at each size and drive. Each window starts from a settings file
# of its own (a fresh HOME), settles, and then the process's CPU time (user + system, all its
# threads, from /proc/<pid>/stat) over a stretch of wall time gives its share of one core.
#
#   editor_window_cpu.sh STANDALONE SETTINGS_WRITER [WINDOW_STATE_TOOL]
#
# SETTINGS_WRITER is vantor_standalone_settings; WINDOW_STATE_TOOL (vantor_window_state), when
# given, adds a row for a minimised window. VANTOR_WINDOW_SECONDS (default 20) sets the stretch
# measured, VANTOR_WINDOW_SETTLE (default 3) the seconds allowed to settle after the window
# opens; VANTOR_WINDOW_ONLY (an extended regular expression) keeps only the rows whose label
# matches it; with VANTOR_WINDOW_SHOTS set to a folder, a screenshot of each window lands there
# after its measurement. Prints a Markdown table.

set -euo pipefail

standalone=$(realpath "$1") writer=$(realpath "$2") window_state=${3:+$(realpath "$3")}
seconds=${VANTOR_WINDOW_SECONDS:-20}
settle=${VANTOR_WINDOW_SETTLE:-3}

# The real-window tests' session: an X server of its own, open_window, screenshot, cleanup.
source "$(dirname "$0")/../tests/window/window_session.sh" >/dev/null
if [ -n "$window_state" ]; then
  "$window_state" --intern # what a window manager would have done
fi

ticks_per_second=$(getconf CLK_TCK)

# User plus system time of a process in clock ticks (the name in field 2 may hold spaces).
cpu_ticks() {
  local stat
  stat=$(cat "/proc/$1/stat")
  stat=${stat##*) }
  set -- $stat
  echo $((${12} + ${13}))
}

# measure LABEL STATE [settings writer options...]: one window's share of a core, as a table row.
# STATE is "shown" or "minimised".
measure() {
  local label=$1 state=$2; shift 2
  if [ -n "${VANTOR_WINDOW_ONLY:-}" ] && ! grep -Eq -- "$VANTOR_WINDOW_ONLY" <<<"$label"; then
    return 0
  fi
  export HOME="$work/home-$RANDOM"
  export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/data"
  mkdir -p "$XDG_CONFIG_HOME"
  if [ $# -gt 0 ]; then
    "$writer" "$XDG_CONFIG_HOME/Orvistal Vantor.settings" "$@"
  fi

  open_window >/dev/null
  [ "$state" = minimised ] && "$window_state" "$wid" iconic
  sleep "$settle"

  local before after
  before=$(cpu_ticks "$app_pid")
  sleep "$seconds"
  after=$(cpu_ticks "$app_pid")
  if [ -n "${VANTOR_WINDOW_SHOTS:-}" ] && [ "$state" = shown ]; then
    screenshot "$VANTOR_WINDOW_SHOTS/$(echo "$label" | tr -c 'A-Za-z0-9\n' '_' | tr -s _).png"
  fi
  kill "$app_pid"
  wait "$app_pid" 2>/dev/null || true
  app_pid=""

  awk -v label="$label" -v t=$((after - before)) -v hz="$ticks_per_second" -v s="$seconds" \
    'BEGIN { printf "| %s | %.2f %% |\n", label, 100.0 * t / hz / s }'
}

echo "| window (untouched, ${seconds} s after ${settle} s to settle) | CPU, share of one core |"
echo "|---|---|"
for width in 317 422 527; do
  measure "$width px, drive 0" shown --width "$width" --set drive=0
  if [ "$width" = 422 ]; then
    measure "422 px, start-up preset (drive 30 %)" shown
  else
    measure "$width px, start-up preset (drive 30 %)" shown --width "$width"
  fi
  measure "$width px, drive 100 %" shown --width "$width" --set drive=100
done
measure "422 px, powered off (drive 30 %)" shown --set bypass=1
if [ -n "$window_state" ]; then
  measure "422 px, drive 100 %, minimised" minimised --set drive=100
fi
