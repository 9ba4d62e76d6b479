#!/usr/bin/env bash
# package_test.sh BUILD VERSION: installs tileview from the build tree into a scratch prefix,
# builds the Debian package, unpacks it into a scratch root, and checks what a user gets:
# the program answers --version, the manual page renders with its sections and every key.
set -euo pipefail
build=$1
version=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "package test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
[ -x "$scratch/prefix/bin/tileview" ] || fail "no bin/tileview under the install prefix"
[ -f "$scratch/prefix/share/man/man1/tileview.1" ] || fail "no share/man/man1/tileview.1"

(cd "$scratch" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/deb" >/dev/null)
deb=$(ls "$scratch"/deb/*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
grep -q 'liballegro4' <<<"$depends" || fail "Depends lacks Allegro: '$depends'"
grep -q 'libc6' <<<"$depends" || fail "Depends lacks libc6: '$depends'"

dpkg-deb -x "$deb" "$scratch/root"
said=$("$scratch/root/usr/bin/tileview" --version)
[ "$said" = "tileview $version" ] || fail "--version said '$said'"

page=$(MANWIDTH=80 man -l "$scratch/root/usr/share/man/man1/tileview.1" 2>&1 | col -b)
for section in NAME SYNOPSIS KEYS FILES "EXIT STATUS" EXAMPLES; do
  grep -qx "$section" <<<"$page" || fail "the manual page has no $section section"
done
# Every key line of --help appears in the manual as a key followed by its text.
"$scratch/root/usr/bin/tileview" --help | sed -n '/^Keys:/,/^$/p' | grep -E '^  [^ ]+ {2,}' |
  while read -r key text; do
    grep -qE "^ +$key +$text\$|^ +$key\$" <<<"$page" || fail "the manual lacks key $key"
  done
echo "package test: $(basename "$deb"), Depends: $depends"
