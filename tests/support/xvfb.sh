# Sourced by the tests that need a window: starts an X server of their own.
#
# start_xvfb WORKDIR GEOMETRY   sets DISPLAY and XVFB_PID, or returns 1 when no server started.
#
# Displays from :100 up: a program without DISPLAY (a host test loading the plug-in) falls back
# to :0, and must never find a test's short-lived server there. The lock files X servers leave in
# /tmp tell which numbers are taken and by which server; when two tests race for a number, the
# loser's server exits and it tries the next one. The server keeps its atoms between clients
# (-noreset), as a desktop's does.
start_xvfb() {
  local work=$1 geometry=$2 n
  for n in $(seq 100 160); do
    [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 "$geometry" -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
    XVFB_PID=$!
    for _ in $(seq 50); do
      # Ours only when the lock names our server: another test's may have won the number.
      if [ -e "/tmp/.X11-unix/X$n" ] && [ "$(tr -d ' \n' < "/tmp/.X$n-lock" 2>/dev/null)" = "$XVFB_PID" ]; then
        export DISPLAY=":$n"
        return 0
      fi
      kill -0 "$XVFB_PID" 2>/dev/null || break
      sleep 0.1
    done
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
    XVFB_PID=""
  done
  return 1
}
