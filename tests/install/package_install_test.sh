#!/usr/bin/env bash
# The Debian package on this machine, as an administrator uses it: `dpkg -i` puts every file of
# it in place, lv2ls (no LV2_PATH, an empty HOME) lists the plug-in from /usr/lib/lv2, the VST3
# bundle sits in /usr/lib/vst3, vantor-render runs from the PATH and man finds its page; then
# `dpkg -r` leaves nothing of it: no file, no folder that was not there before, no trace in
# dpkg's database.
#
#   package_install_test.sh PACKAGES_DIR       (written by the fixture Package.Build)
#
# It changes the machine for its duration, so it runs only as root and only when asked: in CI
# (CI=true) or with VANTOR_PACKAGE_TEST=1. It exits 77 (skipped) otherwise, and when the package
# is installed already (it would remove someone's install). CTest runs it alone (RUN_SERIAL):
# while it is installed no other test may meet a second copy of the plug-in.

source "$(dirname "$0")/install_checks.sh"
dir=$1
if [ "${CI:-}" != true ] && [ "${VANTOR_PACKAGE_TEST:-}" != 1 ]; then
  echo "skipped: installs a package into this machine; runs in CI, or set VANTOR_PACKAGE_TEST=1"
  exit 77
fi
[ "$(id -u)" = 0 ] || { echo "skipped: dpkg -i needs root"; exit 77; }
need dpkg dpkg
need lv2ls lilv-utils
need man man-db

status() { dpkg-query -W -f='${db:Status-Abbrev}' "$VANTOR_APP" 2>/dev/null | tr -d ' ' || true; }
if [ -n "$(status)" ] && [ "$(status)" != un ]; then
  echo "skipped: $VANTOR_APP is installed on this machine ($(status)); this test would remove it"
  exit 77
fi
deb=$(echo "$dir"/*.deb)
[ -f "$deb" ] || fail "no .deb in $dir"

# Which of the package's paths exist before, so removal can be checked against them.
dpkg-deb -c "$deb" | sed -E 's/^([^ ]+ +){5}//; s|^\.||; s|/$||' | grep . >"$work/paths"
while IFS= read -r path; do
  if [ -e "$path" ]; then echo "$path"; fi
done <"$work/paths" >"$work/before"

cleanup_steps+=('[ "$(status)" = un ] || [ -z "$(status)" ] || dpkg --purge "$VANTOR_APP" >/dev/null')
timeout 300 dpkg -i "$deb" >"$work/dpkg-i.log" 2>&1 || { cat "$work/dpkg-i.log" >&2; fail "dpkg -i failed"; }
[ "$(status)" = ii ] || fail "after dpkg -i the package's state is '$(status)'"

while IFS= read -r path; do
  [ -e "$path" ] || fail "dpkg -i did not install $path"
done <"$work/paths"

mkdir "$work/home"
found=$(env -u LV2_PATH HOME="$work/home" lv2ls | grep -cxF "$VANTOR_LV2_URI" || true)
[ "$found" = 1 ] || fail "lv2ls, with no configuration, finds $VANTOR_LV2_URI $found times"
env -u LV2_PATH HOME="$work/home" lv2info "$VANTOR_LV2_URI" | grep -F "file:///usr/lib/lv2/" >/dev/null \
  || fail "lilv finds the plug-in somewhere else than /usr/lib/lv2"
[ -f "/usr/lib/vst3/$VANTOR_PRODUCT.vst3/Contents/$(uname -m)-linux/$VANTOR_PRODUCT.so" ] \
  || fail "the VST3 bundle is not in /usr/lib/vst3, where VST3 hosts look"
program=$(env -i PATH=/usr/local/bin:/usr/bin:/bin sh -c 'command -v vantor-render') || fail "vantor-render is not on the PATH"
[ "$program" = /usr/bin/vantor-render ] || fail "the PATH finds $program"
version=$(env -i PATH=/usr/bin:/bin HOME="$work/home" vantor-render --version) || fail "vantor-render --version failed"
[ "$version" = "vantor-render ($VANTOR_PRODUCT) $VANTOR_VERSION" ] || fail "vantor-render --version says '$version'"
page=$(env -u MANPATH man -w vantor-render) || fail "man does not find vantor-render's page"
[ "$page" = /usr/share/man/man1/vantor-render.1 ] || fail "man finds $page"
echo "installed: lv2ls lists the plug-in, vantor-render runs from the PATH, man finds its page"

timeout 300 dpkg -r "$VANTOR_APP" >"$work/dpkg-r.log" 2>&1 || { cat "$work/dpkg-r.log" >&2; fail "dpkg -r failed"; }
[ "$(status)" = un ] || [ -z "$(status)" ] || fail "after dpkg -r dpkg still knows the package as '$(status)'"
while IFS= read -r path; do
  if [ -e "$path" ]; then echo "$path"; fi
done <"$work/paths" >"$work/after"
same_list "dpkg -r did not leave the package's paths as they were" "$work/before" "$work/after"
found=$(env -u LV2_PATH HOME="$work/home" lv2ls | grep -cxF "$VANTOR_LV2_URI" || true)
[ "$found" = 0 ] || fail "after dpkg -r lv2ls still lists $VANTOR_LV2_URI"
echo "removed without a trace"
