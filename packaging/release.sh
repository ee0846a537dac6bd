#!/usr/bin/env bash
# Configures, builds, tests and packages every target that packaging/targets
# lists into build/dist/: a .deb for each Linux architecture, a .tar.gz of
# the static program, and a .zip for each Windows, with SHA256SUMS beside
# them. Stops with a message naming the target when any step fails.
#
# usage: packaging/release.sh      (on Debian amd64; tools/install-deps release)
#
# Two runs on one commit give the same bytes, wherever the clone is, whoever
# builds it and whatever the umask: each target is configured afresh, and each
# package is written from its staged install (cmake --install, stripped but
# for the Windows program, which is linked stripped) with its files in order
# of name, owned by root, with the usual permissions, and dated from
# SOURCE_DATE_EPOCH, which is the date of the changelog's latest entry unless
# it is set.
set -euo pipefail
cd "$(dirname "$0")/.."

fail() { echo "release.sh: $*" >&2; exit 1; }
# Whatever step fails, say which target it was for.
target=
set -o errtrace
trap '[ -z "$target" ] || echo "release.sh: $target: failed" >&2' ERR

mapfile -t targets < <(grep -v '^#' packaging/targets)
[ "$(dpkg --print-architecture)" = amd64 ] ||
  fail "the test preset builds this machine's .deb, so this must be Debian amd64"
version=$(sed -n 's/^ *VERSION \([0-9][0-9.]*\)$/\1/p' CMakeLists.txt)
[ -n "$version" ] || fail "no project version in CMakeLists.txt"
[ "$(dpkg-parsechangelog -l packaging/changelog -S Version)" = "$version" ] ||
  fail "packaging/changelog has no entry for version $version"
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(dpkg-parsechangelog -l packaging/changelog -S Timestamp)}
export SOURCE_DATE_EPOCH
# A zip stores local times.
export TZ=UTC0

dist=$PWD/build/dist
rm -rf "$dist"
mkdir -p "$dist"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Stages the install of a preset's build under $work/stage, at PREFIX, with
# canonical permissions and dates; further arguments go to cmake --install.
stage() {
  local preset=$1 prefix=$2
  shift 2
  rm -rf "$work/stage"
  DESTDIR="$work/stage" cmake --install "build/$preset" --prefix "$prefix" "$@" >/dev/null
  chmod -R u=rwX,go=rX "$work/stage"
  find "$work/stage" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
}

write_deb() {
  local preset=$1 arch=$2 root=$work/stage
  stage "$preset" /usr --strip
  mkdir "$root/DEBIAN"
  # dpkg-shlibdeps runs in a source package's tree, but needs nothing from
  # its debian/control.
  mkdir -p "$work/src/debian"
  : >"$work/src/debian/control"
  local depends
  depends=$(cd "$work/src" && dpkg-shlibdeps -O -e"$root/usr/bin/makeIncrementor" |
    sed -n 's/^shlibs:Depends=//p')
  [ -n "$depends" ] || fail "$preset: dpkg-shlibdeps found no dependencies"
  # Counted as dpkg-gencontrol does: each file in whole KiB, and one KiB for
  # each directory.
  local size
  size=$(cd "$root" && find usr -printf '%y %s\n' |
    awk '$1 == "d" { kib++ } $1 != "d" { kib += int(($2 + 1023) / 1024) } END { print kib }')
  cat >"$root/DEBIAN/control" <<CONTROL
Package: makeincrementor
Version: $version
Architecture: $arch
Maintainer: The makeIncrementor authors <makeincrementor@example.org>
Installed-Size: $size
Depends: $depends
Section: utils
Priority: optional
Description: incrementor factory that hands out a plain function pointer
 A console program that shows an incrementor factory handing out a plain
 function pointer that captures nothing. It prints 13, 15 and 15: the
 incrementor made for 3 adds 5 once the factory has been called for 5.
CONTROL
  (cd "$root" && find usr -type f | LC_ALL=C sort | xargs md5sum) >"$root/DEBIAN/md5sums"
  chmod -R u=rwX,go=rX "$root/DEBIAN"
  touch -d "@$SOURCE_DATE_EPOCH" "$root" "$root/DEBIAN" "$root/DEBIAN"/*
  dpkg-deb --root-owner-group -Zxz --build "$root" "$dist/makeincrementor_${version}_$arch.deb" >/dev/null
}

write_tarball() {
  local preset=$1 arch=$2
  local top=makeincrementor-$version-linux-$arch
  stage "$preset" "/$top" --strip
  tar --sort=name --format=gnu --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" \
    -C "$work/stage" -cf - "$top" | gzip -9n >"$dist/$top.tar.gz"
}

write_zip() {
  local preset=$1 arch=$2
  local top=makeincrementor-$version-$arch
  # The Windows program is linked stripped: strip would stamp a time into
  # its header again.
  stage "$preset" "/$top"
  # -X keeps no owner and no time beyond the entry's own, -D no directories.
  (cd "$work/stage" && find "$top" -type f | LC_ALL=C sort |
    zip -X -D -9 -q "$dist/$top.zip" -@)
}

for entry in "${targets[@]}"; do
  read -r preset kind arch <<<"$entry"
  target=$preset
  echo "release.sh: $preset: configure, build and test"
  mkdir -p "build/$preset"
  log=build/$preset/release.log
  cmake --workflow --preset "$preset" --fresh >"$log" 2>&1 || { tail -n 40 "$log" >&2; echo "(all of it in $log)" >&2; false; }
  echo "release.sh: $preset: package"
  case $kind in
  deb) write_deb "$preset" "$arch" ;;
  tar.gz) write_tarball "$preset" "$arch" ;;
  zip) write_zip "$preset" "$arch" ;;
  *) fail "$preset: no way to write a $kind package" ;;
  esac
done
target=

# The files in the order of C, whatever the locale sorts by.
(cd "$dist" && export LC_ALL=C && sha256sum -- * >SHA256SUMS)
echo "release.sh: wrote $dist:"
cat "$dist/SHA256SUMS"
