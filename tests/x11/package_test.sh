#!/usr/bin/env bash
# package_test.sh BUILD VERSION: what a user gets from `cmake --install` and from the Debian
# package of BUILD: its files, owners and modes, fields and Depends, lintian's verdict, the
# program, manual page, desktop entry and icons unpacked from it, and cpack refusing to write
# a package without Depends. The checks run in the order of the list at the bottom.
set -euo pipefail
build=$1
version=$2
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "package test: $*" >&2; exit 1; }

# Every file installed, under the prefix; the package holds the same under usr/, and its own.
installed_files=(
  bin/tileview
  share/applications/tileview.desktop
  share/icons/hicolor/32x32/apps/tileview.png
  share/icons/hicolor/64x64/apps/tileview.png
  share/icons/hicolor/128x128/apps/tileview.png
  share/icons/hicolor/256x256/apps/tileview.png
  share/man/man1/tileview.1.gz
)
package_files=(
  share/doc/tileview/changelog.Debian.gz
  share/doc/tileview/copyright
  share/lintian/overrides/tileview
)

cpack_deb() { # cpack_deb OUTPUT_DIR: the package of BUILD, with cpack's output
  (cd "$scratch" && "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$1" 2>&1)
}

check_install() {
  cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
  local found
  found=$(cd "$scratch/prefix" && find . -type f | sed 's|^\./||' | sort)
  [ "$found" = "$(printf '%s\n' "${installed_files[@]}" | sort)" ] ||
    fail "cmake --install wrote: $(tr '\n' ' ' <<<"$found")"
}

# Built with a group-writable umask, which must not reach the package's modes.
build_package() {
  local said
  said=$(umask 0002 && cpack_deb "$scratch/deb") || fail "cpack failed: $said"
  deb=$(ls "$scratch"/deb/*.deb)
}

check_contents() {
  local listing expected
  listing=$(dpkg-deb -c "$deb")
  grep -v ' root/root ' <<<"$listing" && fail "entries not owned by root/root"
  awk '$1 ~ /^d/ && $1 != "drwxr-xr-x"' <<<"$listing" | grep . && fail "directory modes"
  awk '$1 ~ /^-/ && $6 != "./usr/bin/tileview" && $1 != "-rw-r--r--"' <<<"$listing" | grep . &&
    fail "file modes"
  grep -q '^-rwxr-xr-x .* \./usr/bin/tileview$' <<<"$listing" || fail "usr/bin/tileview mode"
  expected=$(printf './usr/%s\n' "${installed_files[@]}" "${package_files[@]}" | sort)
  [ "$(awk '$1 ~ /^-/ {print $6}' <<<"$listing" | sort)" = "$expected" ] ||
    fail "the package holds: $(awk '$1 ~ /^-/ {print $6}' <<<"$listing" | tr '\n' ' ')"
}

check_fields() {
  local field value
  for field in Package=tileview Section=graphics Priority=optional Architecture=amd64; do
    value=$(dpkg-deb -f "$deb" "${field%%=*}")
    [ "$value" = "${field#*=}" ] || fail "${field%%=*} is '$value', not '${field#*=}'"
  done
  package_version=$(dpkg-deb -f "$deb" Version)
  [[ $package_version == "$version"-[0-9]* ]] || fail "Version $package_version"
  [ "$(dpkg-deb -f "$deb" Description | wc -l)" -ge 3 ] || fail "no extended Description"
  depends=$(dpkg-deb -f "$deb" Depends)
  grep -q '\bliballegro4\.4\b' <<<"$depends" || fail "Depends lacks liballegro4.4: '$depends'"
}

lintian_says_nothing() {
  local said status=0
  said=$(lintian --fail-on error,warning "$deb" 2>&1) || status=$?
  said=$(grep -v 'running with root privileges' <<<"$said" || true)
  [ "$status" = 0 ] && ! grep -qE '^[EW]: ' <<<"$said" || fail "lintian: $said"
}

# The package unpacked alone: every library the program names is found on this system and is
# owned by a package that Depends names; and apt-get, simulating, would install it as it is.
check_depends_cover_libraries() {
  dpkg-deb -x "$deb" "$scratch/root"
  program="$scratch/root/usr/bin/tileview"
  file "$program" | grep -q ', stripped' || fail "not stripped: $(file "$program")"
  ldd "$program" | grep 'not found' && fail "libraries missing"
  local library path owner
  for library in $(objdump -p "$program" | awk '$1 == "NEEDED" {print $2}'); do
    # "libX.so => /path (...)", or "/path/ld-linux.so (...)" for the loader itself.
    path=$(ldd "$program" | awk -v lib="$library" '$1 == lib {print $3}
      $1 ~ "/" && substr($1, length($1) - length(lib)) == "/" lib {print $1}')
    [ -n "$path" ] || fail "ldd does not find $library"
    owner=$(dpkg -S "$path" 2>/dev/null || dpkg -S "/usr$path") || fail "no package owns $path"
    owner=${owner%%:*}
    sed 's/ *([^)]*)//g; s/ *, */\n/g' <<<"$depends" | grep -qxF "$owner" ||
      fail "Depends lacks $owner, for $library"
  done
  local said
  said=$(apt-get --simulate install "$deb" 2>&1) || fail "apt-get cannot install it: $said"
  grep -q "^Inst tileview ($package_version " <<<"$said" || fail "apt-get would do: $said"
}

check_program() {
  local said
  said=$("$program" --version)
  [ "$said" = "tileview $version" ] || fail "--version said '$said'"
  "$program" --help | grep -q '^Keys:' || fail "--help has no Keys: section"
  "$program" --png="$scratch/page.png" --scale=2 "$build/demo.qk" || fail "--png failed"
  said=$(file -b "$scratch/page.png")
  [[ $said == "PNG image data, 640 x 400, "* ]] || fail "--png --scale=2 wrote: $said"
}

check_manual() {
  local page="$scratch/root/usr/share/man/man1/tileview.1.gz" text
  file "$page" | grep -q 'max compression' || fail "manual page: $(file "$page")"
  text=$(MANWIDTH=80 man -l "$page" 2>&1 | col -b)
  for section in NAME SYNOPSIS KEYS FILES "EXIT STATUS" EXAMPLES; do
    grep -qx "$section" <<<"$text" || fail "the manual page has no $section section"
  done
  # Every key line of --help appears in the manual as a key followed by its text.
  "$program" --help | sed -n '/^Keys:/,/^$/p' | grep -E '^  [^ ]+ {2,}' |
    while read -r key words; do
      grep -qE "^ +$key +$words\$|^ +$key\$" <<<"$text" || fail "the manual lacks key $key"
    done
}

# The changelog's newest entry is this version; the copyright file holds LICENSE's terms.
check_doc_files() {
  local doc="$scratch/root/usr/share/doc/tileview" newest terms
  newest=$(zcat "$doc/changelog.Debian.gz" | head -n 1)
  [[ $newest == "tileview ($package_version) "* ]] || fail "changelog begins '$newest'"
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
    "$doc/copyright" || fail "the copyright file is not machine-readable"
  terms=$(tac "$doc/copyright" | sed '/^License: Expat$/q' | tac | sed '1d; s/^ //; s/^\.$//')
  [ "$terms" = "$(sed '1,4d' "$source_dir/LICENSE")" ] || fail "copyright: '$terms'"
}

check_desktop_entry() {
  local entry="$scratch/root/usr/share/applications/tileview.desktop"
  desktop-file-validate "$entry" || fail "desktop-file-validate: the entry above"
  grep -qx 'Exec=tileview %f' "$entry" || fail "Exec is $(grep '^Exec=' "$entry")"
  grep -qx 'Categories=Graphics;Viewer;' "$entry" || fail "$(grep '^Categories=' "$entry")"
  grep -qx 'Icon=tileview' "$entry" || fail "$(grep '^Icon=' "$entry")"
  # What a file manager reads for "Open with": the entry listed for any binary file.
  update-desktop-database "$(dirname "$entry")"
  grep -qx 'application/octet-stream=tileview.desktop;' "$(dirname "$entry")/mimeinfo.cache" ||
    fail "update-desktop-database does not list tileview for binary files"
  # Each icon is as large as the folder it is in says, and is the one the build drew.
  local icon size said
  for icon in "$scratch"/root/usr/share/icons/hicolor/*/apps/tileview.png; do
    size=$(basename "$(dirname "$(dirname "$icon")")")
    said=$(file -b "$icon")
    [[ $said == "PNG image data, ${size/x/ x }, "* ]] || fail "$size icon: $said"
    cmp -s "$icon" "$build/icons/$size/tileview.png" || fail "$size icon differs from the build's"
  done
}

# With a tool that finds Depends missing from PATH, cpack stops with one line naming it and
# writes nothing; so it does when the scan comes back empty.
check_refusals() {
  local tool without said
  for tool in dpkg-shlibdeps file; do
    without="$scratch/without-$tool"
    mkdir -p "$without/bin"
    ln -s /usr/bin/* "$without/bin/"
    rm "$without/bin/$tool"
    said=$(PATH="$without/bin" cpack_deb "$without/deb") && fail "cpack ran without $tool"
    [ "$(grep -c "missing $tool (package " <<<"$said")" = 1 ] || fail "without $tool: $said"
    compgen -G "$without/deb/*.deb" >/dev/null && fail "a package was written without $tool"
  done
  without="$scratch/empty-scan"
  mkdir -p "$without/bin"
  printf '#!/bin/sh\necho "shlibs:Depends="\n' >"$without/bin/dpkg-shlibdeps"
  chmod +x "$without/bin/dpkg-shlibdeps"
  said=$(PATH="$without/bin:$PATH" cpack_deb "$without/deb") && fail "cpack ran with an empty scan"
  grep -q "the package has no Depends; not written" <<<"$said" || fail "empty scan: $said"
  compgen -G "$without/deb/*.deb" >/dev/null && fail "a package was written without Depends"
  return 0
}

# The README's install line for building from source names what the scripts install.
check_readme_packages() {
  local named wanted
  named=$(sed -n 's/^ *sudo apt-get install //p' "$source_dir/README.md")
  wanted=$(source "$source_dir/scripts/setup.sh" && echo "${packages[*]}")
  [ "$named" = "$wanted" ] || fail "README installs '$named', scripts/setup.sh '$wanted'"
}

cpack=$(command -v cpack)
check_readme_packages
check_install
build_package
check_contents
check_fields
lintian_says_nothing
check_depends_cover_libraries
check_program
check_manual
check_doc_files
check_desktop_entry
check_refusals
echo "package test: $(basename "$deb"), Depends: $depends"
