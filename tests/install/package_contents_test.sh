#!/usr/bin/env bash
# The Debian package and the tarball, inspected as an administrator would before installing:
# the control fields (name, version, section sound, architecture, maintainer, description), a
# Depends naming the package of every library the binaries link and of every X library they
# open at run time, the standard tree under /usr owned by root and writable by root alone, and
# a tarball holding the same tree.
#
#   package_contents_test.sh PACKAGES_DIR      (written by the fixture Package.Build)

source "$(dirname "$0")/install_checks.sh"
need dpkg-deb dpkg
dir=$1
debs=("$dir"/*.deb) tarballs=("$dir"/*.tar.gz)
[ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb in $dir"
[ ${#tarballs[@]} = 1 ] && [ -f "${tarballs[0]}" ] || fail "expected one .tar.gz in $dir"
deb=${debs[0]} tarball=${tarballs[0]}

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = "$VANTOR_APP" ] || fail "the package is called '$(field Package)'"
[ "$(field Version)" = "$VANTOR_VERSION" ] || fail "the package's version is '$(field Version)'"
[ "$(field Section)" = sound ] || fail "the package's section is '$(field Section)'"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "the package's architecture is '$(field Architecture)'"
field Maintainer | grep -E '^[^<]+ <[^@ ]+@[^> ]+>$' >/dev/null || fail "the maintainer '$(field Maintainer)' has no address"
[ -n "$(field Description)" ] || fail "the package has no description"

# The tree: the standard layout under /usr; root's, and writable by root alone.
dpkg-deb -c "$deb" >"$work/listing"
awk '$1 !~ /^d/' "$work/listing" | sed -E 's/^([^ ]+ +){5}//' >"$work/paths"
grep -v '^\./usr/' "$work/paths" && fail "the package installs outside /usr"
sed 's|^\./usr/||' "$work/paths" | LC_ALL=C sort >"$work/found"
expected_files >"$work/expected"
same_list "the package's tree is not the standard layout under /usr" "$work/expected" "$work/found"
awk '$2 != "root/root"' "$work/listing" | grep . && fail "the package holds files not owned by root"
awk 'substr($1, 6, 1) == "w" || substr($1, 9, 1) == "w"' "$work/listing" | grep . && fail "the package holds files others can write"

# Depends: the package of every library a binary links (as dpkg knows it here) and, by Debian's
# naming of library packages, of every X library a binary opens itself.
depends=$(field Depends; echo ", $(field Recommends)")
depended() { tr ',|' '\n\n' <<<"$depends" | sed -E 's/^ +//; s/[ (].*//' | grep -xF "$1" >/dev/null; }
package_of() {
  local path=$1 owner
  owner=$(dpkg -S "$path" 2>/dev/null || dpkg -S "$(sed -E 's|^/usr/lib/|/lib/|; t; s|^/lib/|/usr/lib/|' <<<"$path")" 2>/dev/null) || return 1
  sed -E 's/:[^:]*: .*//; s/: .*//' <<<"$owner"
}
debian_library_package() {  # libXrandr.so.2 -> libxrandr2, libX11.so.6 -> libx11-6
  local base=${1%%.so.*} abi=${1##*.so.}
  base=$(tr '[:upper:]' '[:lower:]' <<<"$base")
  [[ $base =~ [0-9]$ ]] && echo "$base-$abi" || echo "$base$abi"
}
mkdir "$work/tree"
dpkg-deb -x "$deb" "$work/tree"
checked=0
declare -A owners
while IFS= read -r -d '' file; do
  is_elf "$file" || continue
  ldd "$file" >"$work/ldd"
  for soname in $(readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    path=$(awk -v so="$soname" '{ n = $1; sub(".*/", "", n) } n == so { print ($2 == "=>" ? $3 : $1) }' "$work/ldd")
    [ -n "$path" ] || fail "$soname, which $file links, is not on this machine"
    if [ -z "${owners[$path]:-}" ]; then
      owners[$path]=$(package_of "$path") || fail "no Debian package holds $path"
    fi
    pkg=${owners[$path]}
    depended "$pkg" || fail "Depends lacks $pkg, which holds $soname (linked by ${file#$work/tree})"
    checked=$((checked + 1))
  done
  for soname in $(grep -aoE 'libX[A-Za-z0-9]*\.so\.[0-9]+' "$file" | sort -u); do
    pkg=$(debian_library_package "$soname")
    depended "$pkg" || fail "neither Depends nor Recommends has $pkg, for $soname (opened by ${file#$work/tree})"
    checked=$((checked + 1))
  done
done < <(find "$work/tree" -type f -print0)
echo "Depends covers all $checked libraries the binaries link or open"

# The tarball: the same tree in one top folder.
tar tzf "$tarball" | grep -v '/$' >"$work/tar-paths"
[ "$(cut -d/ -f1 "$work/tar-paths" | sort -u | wc -l)" = 1 ] || fail "the tarball has more than one top folder"
cut -d/ -f2- "$work/tar-paths" | LC_ALL=C sort >"$work/tar-found"
same_list "the tarball's tree differs from the package's" "$work/expected" "$work/tar-found"
echo "the package and the tarball hold the standard tree"
