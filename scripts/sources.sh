# Sourced by scripts/windows and scripts/web: the libraries they cross-build come from Debian's
# own source packages, fetched and checked here, each built once into $prefix. The caller sets
# $out (its build folder), $prefix, $target_system (for messages) and toolchain_files (files
# whose change means building again).

# apt-get with a configuration of its own in the build folder: Debian's source archive, and
# the machine's sources and lists left as they are.
private_apt() {
  local apt=$out/apt
  if [ ! -f "$apt/sources.list" ]; then
    mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial"
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg]" \
      "http://deb.debian.org/debian bookworm main" >"$apt/sources.list"
  fi
  apt-get -q -o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts=/dev/null \
    -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt/cache" -o Debug::NoLocking=1 "$@"
}

# fetch_source PACKAGE: the original tarball of Debian's source package, checked against the
# sha256 its .dsc gives; prints its path. Only the tarball is used: the package's debian/
# part is not needed (and allegro4.4's is missing from the archive, so apt-get source stops
# before it unpacks).
fetch_source() {
  local package=$1 sources=$out/sources
  mkdir -p "$sources"
  local tarball
  tarball=$(find "$sources" -name "${package}_*.orig.tar.*" | head -n 1)
  if [ -z "$tarball" ]; then
    compgen -G "$out/apt/lists/*Sources*" >/dev/null || private_apt update >/dev/null
    (cd "$sources" && private_apt source --download-only "$package" >/dev/null 2>&1) || true
    tarball=$(find "$sources" -name "${package}_*.orig.tar.*" | head -n 1)
  fi
  local dsc
  dsc=$(find "$sources" -name "${package}_*.dsc" | head -n 1)
  [ -n "$tarball" ] && [ -n "$dsc" ] || {
    echo "$(basename "$0"): no source package $package from the archive" >&2
    exit 1
  }
  local want
  want=$(awk '/^Checksums-Sha256:/{on=1; next} /^[^ ]/{on=0} on' "$dsc" |
    awk -v name="$(basename "$tarball")" '$3 == name {print $1}')
  [ -n "$want" ] && [ "$(sha256sum "$tarball" | cut -d' ' -f1)" = "$want" ] || {
    echo "$(basename "$0"): $(basename "$tarball") does not match its .dsc" >&2
    exit 1
  }
  echo "$tarball"
}

# built_once NAME TARBALL [PATCH ...]: true when NAME is in the prefix already, built from
# these very files; otherwise unpacks TARBALL into $work ($out/NAME) with the patches
# applied, and keeps the stamp that mark_built NAME then leaves in the prefix.
# Called as a condition, where set -e does not hold: each step that can fail exits itself.
built_once() {
  local name=$1 tarball=$2
  shift 2
  work_stamp=$(sha256sum "$tarball" "$@" "${toolchain_files[@]}" | cut -d' ' -f1 |
    sha256sum | cut -d' ' -f1)
  [ -f "$prefix/$name.stamp" ] && [ "$(cat "$prefix/$name.stamp")" = "$work_stamp" ] && return 0
  echo "Building $name for $target_system" >&2
  work=$out/$name
  rm -rf "$work"
  mkdir -p "$work" "$prefix"
  tar -xf "$tarball" -C "$work" --strip-components=1 || {
    echo "$(basename "$0"): cannot unpack $(basename "$tarball")" >&2
    exit 1
  }
  for patch in "$@"; do
    patch -d "$work" -p1 --quiet <"$patch" || {
      echo "$(basename "$0"): $(basename "$patch") does not apply to $name" >&2
      exit 1
    }
  done
  return 1
}

mark_built() {
  echo "$work_stamp" >"$prefix/$1.stamp"
}
