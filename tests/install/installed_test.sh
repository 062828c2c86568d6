#!/bin/sh
# Installs the build into a temporary prefix and checks what an operator
# meets: the programs answer --version and --help, the desktop entry is
# valid and names an installed icon, the manual pages render, and the
# installed station finds its help page and sample callbook and keeps its
# settings in the per-user folders, not beside the program.
set -u
build=$1
source=$2
tmp=$(mktemp -d "${TMPDIR:-/tmp}/tessaro-install-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
prefix="$tmp/prefix"
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

if ! cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1; then
  cat "$tmp/install.log"
  echo "FAIL: cmake --install"
  exit 1
fi

for program in tessaro mt63 mt63-channel; do
  [ -x "$prefix/bin/$program" ] || fail "$program is not installed in bin"
  version=$("$prefix/bin/$program" --version 2>&1) || fail "$program --version exits with an error"
  case "$version" in
    *[0-9].[0-9]*) ;;
    *) fail "$program --version printed \"$version\"" ;;
  esac
done
"$prefix/bin/mt63" --help >"$tmp/help.txt" 2>&1 || fail "mt63 --help exits with an error"
grep -q "decode" "$tmp/help.txt" || fail "mt63 --help does not list decode"

desktop="$prefix/share/applications/tessaro.desktop"
if [ -f "$desktop" ]; then
  out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $out"
  [ -z "$out" ] || fail "desktop-file-validate: $out"
  icon=$(sed -n 's/^Icon=//p' "$desktop")
  [ -f "$prefix/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "the desktop entry's icon $icon is not installed"
  exec=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
  [ -x "$prefix/bin/$exec" ] || fail "the desktop entry runs $exec, which is not installed"
else
  fail "no desktop entry in share/applications"
fi

for page in tessaro mt63; do
  [ -f "$prefix/share/man/man1/$page.1" ] || fail "manual page $page(1) is not installed"
done
sh "$(dirname "$0")/man_pages_test.sh" "$prefix/share/man/man1" || failed=1
# man finds the installed pages by name, as `man mt63` would.
MANPATH="$prefix/share/man" man -w mt63 >/dev/null 2>&1 || fail "man -w mt63 does not find the installed page"

# The installed station, started by an operator whose home is empty.
home="$tmp/home"
mkdir -p "$home"
HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
  "$prefix/bin/tessaro" --show-files >"$tmp/files.txt" 2>&1 || fail "tessaro --show-files exits with an error"
cat "$tmp/files.txt"
shows() { sed -n "s/^$1: *//p" "$tmp/files.txt"; }
[ "$(shows settings)" = "$home/.config/Tessaro/quorva.ini" ] || fail "settings not in \$XDG_CONFIG_HOME/Tessaro"
[ "$(shows log)" = "$home/.local/share/Tessaro/mt63log.txt" ] || fail "log not in \$XDG_DATA_HOME/Tessaro"
[ "$(shows icon)" = "$prefix/share/tessaro/tessaro.svg" ] || fail "the installed program does not find its icon"
if [ -f "$source/docs/help.html" ]; then
  [ "$(shows 'help page')" = "$prefix/share/tessaro/help/help.html" ] || fail "the installed program does not find its help page"
fi
if [ -f "$source/Databases/callbook.htm" ]; then
  [ "$(shows callbook)" = "$prefix/share/tessaro/Databases/callbook.htm" ] ||
    fail "the installed program does not find the sample callbook"
fi
ls "$prefix/bin" | grep -qv -e '^tessaro$' -e '^mt63$' -e '^mt63-channel$' && fail "bin holds more than the programs: $(ls "$prefix/bin")"

[ "$failed" -eq 0 ] && echo "installed into $prefix and checked"
exit "$failed"
