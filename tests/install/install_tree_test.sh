#!/usr/bin/env bash
# The tree `cmake --install` leaves under a prefix of its own, checked as a user would meet it:
# exactly the files of the standard layout, programs that run from there without the build tree,
# icons of the sizes their folders name, a valid desktop entry naming the installed program and
# icon, a manual page that renders and lists every option of --help, and an LV2 bundle that
# lilv finds by its URI under the prefix's lib/lv2.
#
#   install_tree_test.sh PREFIX      (installed there by the fixture Install.IntoAPrefix)

source "$(dirname "$0")/install_checks.sh"
prefix=$1
need desktop-file-validate desktop-file-utils
need man man-db
need lv2ls lilv-utils

expected_files >"$work/expected"
files_under "$prefix" >"$work/found"
same_list "the installed tree is not the standard layout" "$work/expected" "$work/found"

check_programs "$prefix"
check_icons "$prefix"
check_desktop_entry "$prefix"
check_man_page "$prefix"

# The LV2 bundle is found by URI once, in the prefix; the VST3 module exports its factory.
found=$(LV2_PATH="$prefix/lib/lv2" lv2ls | grep -cxF "$VANTOR_LV2_URI" || true)
[ "$found" = 1 ] || fail "lv2ls finds $VANTOR_LV2_URI $found times under $prefix/lib/lv2"
nm -D --defined-only "$prefix/lib/vst3/$VANTOR_PRODUCT.vst3/Contents/$(uname -m)-linux/$VANTOR_PRODUCT.so" \
  | grep -w GetPluginFactory >/dev/null || fail "the installed VST3 module exports no GetPluginFactory"
echo "the tree under $prefix is complete"
