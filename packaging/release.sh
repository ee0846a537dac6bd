#!/usr/bin/env bash
# Configures, builds, tests and packages every target that packaging/targets
# lists into build/dist/: a .deb for each Linux architecture, a .tar.gz of
# the static program, and a .zip for each Windows, with SHA256SUMS beside
# them. Stops with a message naming the target when any step fails. The
# source tarball beside them, and the buildinfo that says what built them,
# are of the commit checked out.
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
# Whatever the caller's umask, every file written is readable by all.
umask 022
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
commit=$(git rev-parse --verify 'HEAD^{commit}') || fail "the source tarball is made from git: run this in a clone"
# Packages built from files that differ from the commit are said to be, as
# git describe --dirty says it.
built_from=$commit
if ! git diff --quiet HEAD --; then
  built_from=$commit-dirty
  echo "release.sh: files differ from the commit: the source tarball is of the commit, the packages are not" >&2
fi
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

# The source, for those who build from it: the commit's files in one folder,
# as git archive writes them, dated from the commit and with its id in the
# header (git get-tar-commit-id reads it), the same bytes from any clone. The
# options keep the user's git configuration out: permissions as committed,
# less the write permissions of others, and line ends as committed.
write_source() {
  local top=makeincrementor-$version
  git -c tar.umask=022 -c core.autocrlf=false archive --format=tar --prefix="$top/" "$commit" |
    gzip -9n >"$dist/$top.tar.gz"
}

# The Debian packages that made a build's program: those holding the tools
# that built it and stripped it, the headers it read, and what the compiler
# driver, asked with the link's own options, says it runs and links: its
# compiler proper, its linker's wrapper, the C library's start files and the
# compiler's runtime. A file that no package holds stops the release: the
# buildinfo could not name it.
build_packages() {
  local build=build/$1 link query
  link=$(ninja -C "$build" -t commands makeIncrementor | tail -n 1 | sed 's/^: && //; s/ && :$//')
  {
    ninja -C "$build" -t commands makeIncrementor | sed 's/^: && //; s/ .*//'
    sed -n 's/^CMAKE_\(STRIP\|OBJCOPY\|COMMAND\|MAKE_PROGRAM\):[A-Z]*=//p' "$build/CMakeCache.txt"
    ninja -C "$build" -t deps | awk -v tree="$PWD/" '
      /^[^ ]/ { program = index($1, "CMakeFiles/makeIncrementor.dir/") == 1 }
      program && /^    / && index($1, tree) != 1 { print $1 }'
    for query in -print-prog-name=cc1plus -print-prog-name=collect2 -print-file-name=crt1.o -print-libgcc-file-name; do
      (cd "$build" && sh -c "$link $query")
    done
  } | xargs -d '\n' realpath -e -- | LC_ALL=C sort -u | xargs -d '\n' dpkg -S |
    sed '/^diversion /d; s/: .*//; s/, /\n/g'
}

# What made the release, as a Debian .buildinfo says it: the commit, the date,
# the machine's Debian and architecture, the version of every Debian package
# that made the files, and each file's SHA-256. The packages are those of the
# builds' programs; those whose Depends each .deb names, of its architecture,
# from which dpkg-shlibdeps took the versions; and those of the packaging
# tools: dpkg-deb with liblzma's xz, dpkg-shlibdeps, git archive, tar, gzip,
# zip, and rpm where it is installed. It is not in SHA256SUMS: those bytes
# come from the commit alone, and must come out the same on any machine that
# makes them, while this names the versions of one machine, some of which
# need not reach the bytes at all.
write_buildinfo() {
  local buildinfo=$dist/makeincrementor-$version.buildinfo entry preset deb arch
  {
    for entry in "${targets[@]}"; do
      read -r preset _ <<<"$entry"
      build_packages "$preset"
    done
    for deb in "$dist"/*.deb; do
      arch=$(dpkg-deb -f "$deb" Architecture)
      dpkg-deb -f "$deb" Depends | sed 's/[,|]/\n/g' | sed -n "s/^ *\([^ (:]*\).*/\1:$arch/p"
    done
    echo dpkg liblzma5:amd64 dpkg-dev git tar gzip zip
    [ "$(dpkg-query -W -f='${db:Status-Status}' rpm 2>/dev/null)" != installed ] || echo rpm
  } >"$work/packages"
  {
    echo "Format: 1.0"
    echo "Source: makeincrementor"
    echo "Version: $version"
    echo "Commit: $built_from"
    echo "Checksums-Sha256:"
    (cd "$dist" && while read -r sum file; do
      echo " $sum $(stat -c %s "$file") $file"
    done <SHA256SUMS)
    echo "Build-Origin: $(dpkg-vendor --query Vendor)"
    echo "Build-Release: $(cat /etc/debian_version) ($(sed -n 's/^VERSION_CODENAME=//p' /etc/os-release))"
    echo "Build-Architecture: $(dpkg --print-architecture)"
    echo "Installed-Build-Depends:"
    # shellcheck disable=SC2016 # dpkg-query's fields, not the shell's
    xargs dpkg-query -W -f='${binary:Package} (= ${Version})\n' <"$work/packages" |
      LC_ALL=C sort -u | sed '$!s/$/,/; s/^/ /'
    echo "Environment:"
    echo " SOURCE_DATE_EPOCH=\"$SOURCE_DATE_EPOCH\""
  } >"$buildinfo"
}

for entry in "${targets[@]}"; do
  read -r preset makes _ <<<"$entry"
  target=$preset
  echo "release.sh: $preset: configure, build and test"
  mkdir -p "build/$preset"
  log=build/$preset/release.log
  cmake --workflow --preset "$preset" --fresh >"$log" 2>&1 || { tail -n 40 "$log" >&2; echo "(all of it in $log)" >&2; false; }
  for package in ${makes//,/ }; do
    kind=${package%%:*} arch=${package#*:}
    echo "release.sh: $preset: $kind package for $arch"
    case $kind in
    deb) write_deb "$preset" "$arch" ;;
    tar.gz) write_tarball "$preset" "$arch" ;;
    zip) write_zip "$preset" "$arch" ;;
    *) fail "$preset: no way to write a $kind package" ;;
    esac
  done
done
target=
echo "release.sh: source tarball"
write_source

(cd "$dist" && sha256sum -- * >SHA256SUMS)
echo "release.sh: buildinfo"
write_buildinfo
echo "release.sh: wrote $dist:"
cat "$dist/SHA256SUMS"
