#!/usr/bin/env bash
# The per-user install, `cmake --install build --prefix ~/.local`, under a HOME of its own that
# already holds another plug-in, a program of the user's and a stale file in an older copy of our
# LV2 bundle: the bundles go to ~/.lv2 and ~/.vst3 (the stale file gone with the old copy), the
# rest under ~/.local; lilv finds the plug-in and man finds the page with no configuration; then
# the uninstall script removes exactly what the install added, and the user's files stay.
#
#   per_user_install_test.sh

source "$(dirname "$0")/install_checks.sh"
need man man-db
need lv2ls lilv-utils

export HOME="$work/home"
unset LV2_PATH MANPATH DESTDIR
mkdir -p "$HOME/.lv2/Other.lv2" "$HOME/.local/bin" "$HOME/.lv2/$VANTOR_PRODUCT.lv2"
echo "another plug-in" >"$HOME/.lv2/Other.lv2/manifest.ttl"
echo "the user's own" >"$HOME/.local/bin/mine"
echo "from an older build" >"$HOME/.lv2/$VANTOR_PRODUCT.lv2/stale.ttl"
printf '%s\n' ".local/bin/mine" ".lv2/Other.lv2/manifest.ttl" | LC_ALL=C sort >"$work/users"

cmake --install "$VANTOR_BUILD_DIR" --prefix "$HOME/.local" --component "$VANTOR_COMPONENT" >"$work/install.log" \
  || { cat "$work/install.log" >&2; fail "cmake --install --prefix ~/.local failed"; }

expected_files | sed -e 's|^lib/lv2/|.lv2/|' -e 's|^lib/vst3/|.vst3/|' -e '/^\.lv2\/\|^\.vst3\//!s|^|.local/|' >"$work/ours"
LC_ALL=C sort -m "$work/ours" "$work/users" | LC_ALL=C sort >"$work/expected"
files_under "$HOME" >"$work/found"
same_list "the per-user install is not where hosts and menus look" "$work/expected" "$work/found"

found=$(lv2ls | grep -cxF "$VANTOR_LV2_URI" || true)
[ "$found" = 1 ] || fail "lv2ls, with no configuration, finds $VANTOR_LV2_URI $found times"
page=$(PATH="$HOME/.local/bin:$PATH" man -w vantor-render) || fail "man does not find vantor-render's page"
[ "$page" = "$HOME/.local/share/man/man1/vantor-render.1" ] || fail "man finds $page"

cmake -DMANIFEST="$VANTOR_BUILD_DIR/install_manifest_$VANTOR_COMPONENT.txt" -P "$VANTOR_BUILD_DIR/uninstall.cmake" \
  >"$work/uninstall.log" || { cat "$work/uninstall.log" >&2; fail "the uninstall script failed"; }
files_under "$HOME" >"$work/left"
same_list "the uninstall left files behind or removed the user's" "$work/users" "$work/left"
for bundle in "$HOME/.lv2/$VANTOR_PRODUCT.lv2" "$HOME/.vst3/$VANTOR_PRODUCT.vst3" "$HOME/.local/share/doc/$VANTOR_APP"; do
  [ ! -e "$bundle" ] || fail "the uninstall left the folder $bundle"
done
echo "the per-user install and its removal are clean"
