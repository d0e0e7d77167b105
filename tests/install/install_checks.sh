# Sourced by the install and package tests: what an installed tree must hold, and the checks a
# user or an administrator would make on it. The facts come from the build (CTest sets them):
#   VANTOR_PRODUCT    the product name, which names the bundles   ("Orvistal Vantor")
#   VANTOR_APP        the Standalone's installed name             (orvistal-vantor)
#   VANTOR_VERSION    the project version
#   VANTOR_LV2_URI    the LV2 plug-in's URI
#   VANTOR_ICON_SIZES the icon's sizes in pixels, separated by spaces
#   VANTOR_BUILD_DIR  the build folder; VANTOR_COMPONENT the install component

set -euo pipefail

work=$(mktemp -d)
cleanup_steps=()
run_cleanup() {
  local step
  for step in "${cleanup_steps[@]}"; do eval "$step" || true; done
  rm -rf "$work"
}
trap run_cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

need() {
  command -v "$1" >/dev/null 2>&1 || fail "needs $1 (Debian package $2; tools/vantor.sh installs it)"
}

# Every file of the tree, relative to the prefix, sorted; the bundles under lib/lv2 and lib/vst3.
expected_files() {
  local size arch
  arch=$(uname -m)-linux
  {
    echo "bin/vantor-render"
    echo "bin/$VANTOR_APP"
    for f in manifest.ttl dsp.ttl ui.ttl "lib$VANTOR_PRODUCT.so"; do echo "lib/lv2/$VANTOR_PRODUCT.lv2/$f"; done
    echo "lib/vst3/$VANTOR_PRODUCT.vst3/Contents/$arch/$VANTOR_PRODUCT.so"
    echo "share/applications/$VANTOR_APP.desktop"
    for size in $VANTOR_ICON_SIZES; do echo "share/icons/hicolor/${size}x${size}/apps/$VANTOR_APP.png"; done
    echo "share/man/man1/vantor-render.1"
    echo "share/doc/$VANTOR_APP/LICENSE"
    echo "share/doc/$VANTOR_APP/copyright"
  } | LC_ALL=C sort
}

# same_list WHAT EXPECTED_FILE ACTUAL_FILE: both sorted, one path a line.
same_list() {
  if ! diff -u "$2" "$3" >"$work/diff"; then
    cat "$work/diff" >&2
    fail "$1 (- expected, + found)"
  fi
}

# Files and links under DIR, relative to it, sorted.
files_under() {
  (cd "$1" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort)
}

is_elf() { [ "$(head -c 4 "$1" | od -An -c | tr -d ' ')" = "177ELF" ]; }

# A PNG's width and height from its header, as "W H".
png_size() {
  [ "$(head -c 8 "$1" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || return 1
  od -An -tu1 -j16 -N8 "$1" | awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4, $5 * 16777216 + $6 * 65536 + $7 * 256 + $8 }'
}

# The programs: executable, running from where they are, loading no library from the build tree.
check_programs() {
  local prefix=$1 file
  for file in "$prefix/bin/vantor-render" "$prefix/bin/$VANTOR_APP"; do
    [ -x "$file" ] || fail "$file is not executable"
  done
  local version
  version=$(HOME="$work" "$prefix/bin/vantor-render" --version) || fail "the installed vantor-render --version failed"
  [ "$version" = "vantor-render ($VANTOR_PRODUCT) $VANTOR_VERSION" ] || fail "the installed vantor-render says '$version'"

  while IFS= read -r -d '' file; do
    is_elf "$file" || continue
    if ldd "$file" | grep "not found" >/dev/null; then
      ldd "$file" >&2
      fail "$file needs a library that is not installed"
    fi
    if readelf -d "$file" | grep -E "R(UN)?PATH" | grep -F "$VANTOR_BUILD_DIR" >/dev/null; then
      fail "$file loads libraries from the build tree"
    fi
  done < <(find "$prefix" -type f -print0)
}

# Each icon is a PNG of the size its folder names; there are several.
check_icons() {
  local prefix=$1 size count=0
  for size in $VANTOR_ICON_SIZES; do
    local icon="$prefix/share/icons/hicolor/${size}x${size}/apps/$VANTOR_APP.png"
    [ "$(png_size "$icon")" = "$size $size" ] || fail "$icon is not a ${size}x${size} PNG"
    count=$((count + 1))
  done
  [ "$count" -ge 3 ] || fail "only $count icon sizes"
}

# The desktop entry is valid and names the installed program and icon.
check_desktop_entry() {
  local prefix=$1
  local entry="$prefix/share/applications/$VANTOR_APP.desktop"
  desktop-file-validate "$entry" || fail "desktop-file-validate rejects $entry"
  local exec icon name
  exec=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
  icon=$(sed -n 's/^Icon=//p' "$entry")
  name=$(sed -n 's/^Name=//p' "$entry")
  [ -x "$prefix/bin/$exec" ] || fail "the desktop entry starts '$exec', which is not in $prefix/bin"
  [ -f "$prefix/share/icons/hicolor/48x48/apps/$icon.png" ] || fail "the desktop entry's icon '$icon' is not installed"
  [ "$name" = "$VANTOR_PRODUCT" ] || fail "the desktop entry is called '$name'"
}

# The manual page renders without a warning and lists every option --help lists, with its text.
check_man_page() {
  local prefix=$1
  local page="$prefix/share/man/man1/vantor-render.1"
  LC_ALL=C MANWIDTH=2000 man --warnings --no-hyphenation --no-justification -l "$page" >"$work/man.txt" 2>"$work/man.err" \
    || fail "man -l $page failed"
  if [ -s "$work/man.err" ]; then cat "$work/man.err" >&2; fail "man -l warns about $page"; fi
  grep -q "^SYNOPSIS" "$work/man.txt" || fail "the manual page has no SYNOPSIS"

  HOME="$work" "$prefix/bin/vantor-render" --help >"$work/help.txt"
  # The option lines of --help: "  -h,--help   text" from "Options:" to the next blank line.
  awk '/^Options:/ { on = 1; next } on && /^$/ { exit } on' "$work/help.txt" >"$work/options.txt"
  [ -s "$work/options.txt" ] || fail "--help lists no options"
  local options=0 line names text
  while IFS= read -r line; do
    names=$(sed -E 's/^ +([^ ]+).*/\1/' <<<"$line")
    text=$(sed -E 's/^ +[^ ]+( [^ ]+)* {2,}//' <<<"$line")
    grep -qE "^ +$(sed 's/[][\.|$*+?(){}^]/\\&/g' <<<"$names")( |$)" "$work/man.txt" \
      || fail "the manual page does not list $names"
    grep -qF -- "$text" "$work/man.txt" || fail "the manual page lacks the text of $names: '$text'"
    options=$((options + 1))
  done <"$work/options.txt"
  echo "the manual page lists all $options options of --help"
}
