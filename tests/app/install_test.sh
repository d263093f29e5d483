#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks that the installed program finds what it
# ships with: it is started through bin/ as a user would, from another folder.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
work=$(mktemp -d)
trap 'rm -rf "$prefix" "$work"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "FAIL: $*" >&2; exit 1; }
[ -L "$prefix/bin/lumetra" ] || fail "bin/lumetra is not a link"
for f in lib/lumetra/lumetra lib/lumetra/default.css lib/lumetra/help.html lib/lumetra/bug.htm \
         share/applications/lumetra.desktop share/mime/packages/lumetra.xml share/man/man1/lumetra.1 \
         share/icons/hicolor/scalable/apps/lumetra.svg share/icons/hicolor/48x48/apps/lumetra.png \
         share/icons/hicolor/256x256/apps/lumetra.png; do
  [ -e "$prefix/$f" ] || fail "$f is not installed"
done
desktop-file-validate "$prefix/share/applications/lumetra.desktop" || fail "the desktop entry is not valid"
grep -q '^MimeType=.*application/x-msaccess;' "$prefix/share/applications/lumetra.desktop" \
  || fail "the desktop entry does not open Access files"
for glob in '*.mdb' '*.accdb'; do
  grep -qF "<glob pattern=\"$glob\"/>" "$prefix/share/mime/packages/lumetra.xml" \
    || fail "the MIME package does not name $glob an Access database"
done

# Started through the link from another folder, the program finds its stylesheet.
cd "$work"
mkdir site
ASAN_OPTIONS=detect_leaks=0 PATH="$prefix/bin:$PATH" lumetra --export-html site "$build/demo/Bookshop.mdb" 2>/dev/null
[ -f site/default.css ] || fail "the installed program did not copy its stylesheet"
cmp -s site/default.css "$prefix/lib/lumetra/default.css" || fail "the copied stylesheet differs"
[ -f site/Bookshop.mdb.htm ] || fail "no index page"
echo "installed program works from $prefix/bin"
