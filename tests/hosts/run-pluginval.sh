#!/usr/bin/env bash
# Validates a built bundle with pluginval at strictness 10, editor tests included:
#   run-pluginval.sh PLUGINVAL vst3 BUNDLE
#   run-pluginval.sh PLUGINVAL lv2 BUNDLE URI
# pluginval runs with a HOME of its own: LV2 plug-ins are found by URI in ~/.lv2 only, so the
# bundle is linked there, and the user's own ~/.lv2 and settings stay untouched. The editor tests
# run on an Xvfb display this script starts and stops; without Xvfb they are skipped.
# Fails when pluginval fails or reports an allocation or free on the audio thread (at strictness
# 9 and above it prints those but may still pass).
set -euo pipefail

pluginval=$1 format=$2 bundle=$(realpath "$3") uri=${4:-}
work=$(mktemp -d)
xvfb_pid=
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

target=$bundle
if [ "$format" = lv2 ]; then
  mkdir -p "$work/home/.lv2"
  ln -s "$bundle" "$work/home/.lv2/$(basename "$bundle")"
  target=$uri
fi

gui=(--skip-gui-tests)
if command -v Xvfb >/dev/null 2>&1; then
  source "$(dirname "$0")/../support/xvfb.sh"
  if start_xvfb "$work" 1280x1024x24; then
    xvfb_pid=$XVFB_PID
    gui=()
  else
    echo "run-pluginval: Xvfb did not start; skipping the editor tests"
  fi
else
  echo "run-pluginval: no Xvfb; skipping the editor tests"
fi

mkdir -p "$work/home"
status=0
HOME="$work/home" "$pluginval" --strictness-level 10 --validate-in-process "${gui[@]}" \
  --validate "$target" 2>&1 | tee "$work/log" || status=$?

if grep -q "Illegal allocation\|Illegal deletion" "$work/log"; then
  echo "run-pluginval: the plug-in allocated or freed on the audio thread" >&2
  exit 1
fi
exit "$status"
