#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
# Configures, builds, tests and packages every target that packaging/targets
# lists into build/dist/: a .deb for each Debian architecture, a .tar.gz and
# an .rpm of each static program, and a .zip for each Windows, with SHA256SUMS
# beside them. Stops with a message naming the target when any step fails.
# The source tarball beside them, and the buildinfo that says what built
# them, are of the commit checked out.
#
# usage: packaging/release.sh      (on Debian amd64; tools/install-deps release)
#
# Two runs on one commit give the same bytes, wherever the clone is, whoever
# builds it and whatever the umask: each target is configured afresh, and each
# package is written from its staged install (cmake --install, stripped but
# for the Windows program, which is linked stripped) with its files in order
# of name, owned by root, with the usual permissions, and dated from
# SOURCE_DATE_EPOCH, which is the date of the changelog's latest entry unless
# it is set. Debian's and RPM's tools write the packages' metadata from
# packaging/control, packaging/changelog and packaging/makeincrementor.spec.
set -euo pipefail
cd "$(dirname "$0")/.."

fail() { echo "release.sh: $*" >&2; exit 1; }
# Whatever the caller's umask, every file written is readable by all.
umask 022
# Whatever step fails, say which target it was for.
target=
set -o errtrace
trap '[ -z "$target" ] || echo "release.sh: $target: failed" >&2' ERR

mapfile -t targets < <(grep -Ev '^(#|$)' packaging/targets)
[ "$(dpkg --print-architecture)" = amd64 ] ||
  fail "the test preset builds this machine's .deb, so this must be Debian amd64"
# The Debian release of this machine, by its code name.
codename=$(sed -n 's/^VERSION_CODENAME=//p' /etc/os-release)
version=$(tools/project.py version)
[ -n "$version" ] || fail "no project version in packaging/changelog"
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

dist=$PWD/build/dist
rm -rf "$dist"
mkdir -p "$dist"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Stages the install of a preset's build in DIR, at PREFIX, with canonical
# permissions and dates; further arguments go to cmake --install.
stage() {
  local preset=$1 prefix=$2 dir=$3
  shift 3
  rm -rf "$dir"
  DESTDIR="$dir" cmake --install "build/$preset" --prefix "$prefix" "$@" >/dev/null
  chmod -R u=rwX,go=rX "$dir"
  find "$dir" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
}

# The shared libraries that a Linux program of a preset's build asks for.
needed_libraries() {
  LC_ALL=C readelf -dW "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p'
}

# A static program asks for nothing: a link that quietly made a dynamic
# program still runs where the build ran, which has the loader, and nowhere
# else.
refuse_loader() {
  local preset=$1 program=$2 loader
  # readelf's words in English, whatever the builder's language.
  loader=$(LC_ALL=C readelf -lW "$program" | sed -n 's/.*Requesting program interpreter: \(.*\)\]$/\1/p')
  [ -z "$loader" ] || fail "$preset: the static program asks for the loader $loader"
  [ -z "$(needed_libraries "$program")" ] ||
    fail "$preset: the static program needs shared libraries: $(needed_libraries "$program" | paste -sd ' ')"
}

# The Debian packages that hold the libraries a glibc program of this project
# may link: the C library, and GCC's support library, which 32-bit Arm
# programs ask for.
deb_libraries=(libc6 libgcc-s1)

# Unpacks those packages for an architecture, once, from Debian's archive
# rather than from this machine: dpkg-shlibdeps must read the architecture's
# own libraries and symbols files, and this machine may have none installed
# (libc6:ARCH can only be installed in the version of this machine's libc6,
# which the archive may not have for every architecture) or another
# architecture's in the same place (armhf's are where armel's would be).
# Only the dependencies' lower bounds come from them, which stay put from one
# update of a package to the next.
unpack_libraries() {
  local arch=$1 dir=$work/libraries/$1 deb
  [ ! -d "$dir" ] || return 0
  mkdir -p "$dir/debs"
  if ! download_libraries "$dir/debs" "$arch" 2>"$dir/apt.log"; then
    # This machine's archive lacks them: Debian 13 has no mips architectures,
    # and a security archive or a mirror may not carry every architecture's
    # build. Debian 12's archive has them all, and the .debs are for Debian
    # 12 and later.
    local old=$dir/debian-12 mirror
    rm -f "$dir"/debs/*.deb
    # shellcheck disable=SC2016 # apt's format, not the shell's
    mirror=$(apt-get indextargets --format '$(REPO_URI)' "Codename: $codename" 'Identifier: Packages' \
      'Component: main' | sed -n 1p)
    mkdir -p "$old/lists/partial" "$old/cache/archives/partial"
    echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror bookworm main" >"$old/sources.list"
    local apt_options=(-o Dir::Etc::SourceList="$old/sources.list" -o Dir::Etc::SourceParts=/nonexistent
      -o Dir::State::Lists="$old/lists" -o Dir::Cache="$old/cache" -o APT::Architectures::="$arch"
      -o Acquire::Languages=none -o Debug::NoLocking=1)
    { [ -n "$mirror" ] && apt-get -q "${apt_options[@]}" -o APT::Sandbox::User=root update >>"$dir/apt.log" 2>&1 &&
      download_libraries "$dir/debs" "$arch" "${apt_options[@]}" 2>>"$dir/apt.log"; } || {
      cat "$dir/apt.log" >&2
      fail "apt cannot download ${deb_libraries[*]} for $arch, from this machine's archive or" \
        "Debian 12's: \`sudo tools/install-deps release\` adds the architecture, and" \
        "\`sudo apt-get update\` renews apt's lists"
    }
  fi
  for deb in "$dir"/debs/*.deb; do
    dpkg-deb -R "$deb" "$dir/$(dpkg-deb -f "$deb" Package)"
  done
}

# Downloads the libraries of an architecture into a directory, with apt's
# options given after them. apt-get as root would hand the download to its
# own user, which cannot write there.
download_libraries() {
  local dir=$1 arch=$2
  shift 2
  (cd "$dir" && apt-get -q -o APT::Sandbox::User=root "$@" download "${deb_libraries[@]/%/:$arch}" >/dev/null)
}

write_deb() {
  local preset=$1 arch=$2 src=$work/deb
  # dpkg-shlibdeps and dpkg-gencontrol work in a source package's tree, with
  # the package's files in debian/PACKAGE.
  local root=$src/debian/makeincrementor program=debian/makeincrementor/usr/bin/makeIncrementor
  rm -rf "$src"
  stage "$preset" /usr "$root" --strip
  cp packaging/control packaging/changelog "$src/debian/"
  unpack_libraries "$arch"
  local multiarch soname library search=()
  multiarch=$(dpkg-architecture -a"$arch" -qDEB_HOST_MULTIARCH)
  for library in "${deb_libraries[@]}"; do
    search+=("-S$work/libraries/$arch/$library")
  done
  # dpkg-shlibdeps looks in the packages given with -S first, and then on
  # this machine: what the program needs must be in them.
  for soname in $(needed_libraries "$src/$program"); do
    [ -n "$(find "$work/libraries/$arch" -path "*/lib/$multiarch/$soname" -print -quit)" ] ||
      fail "$preset: the program needs $soname, which none of ${deb_libraries[*]} holds"
  done
  mkdir "$root/DEBIAN"
  (cd "$src" && export DEB_HOST_ARCH="$arch" &&
    dpkg-shlibdeps "${search[@]}" -e"$program" &&
    dpkg-gencontrol -P"${root#"$src/"}")
  grep -q '^Depends: libc6 ' "$root/DEBIAN/control" || fail "$preset: dpkg-shlibdeps found no dependency on libc6"
  (cd "$root" && find usr -type f | LC_ALL=C sort | xargs md5sum) >"$root/DEBIAN/md5sums"
  chmod -R u=rwX,go=rX "$root/DEBIAN"
  touch -d "@$SOURCE_DATE_EPOCH" "$root" "$root/DEBIAN" "$root/DEBIAN"/*
  dpkg-deb --root-owner-group -Zxz --build "$root" "$dist/makeincrementor_${version}_$arch.deb" >/dev/null
}

write_tarball() {
  local preset=$1 arch=$2
  local top=makeincrementor-$version-linux-$arch
  stage "$preset" "/$top" "$work/stage" --strip
  refuse_loader "$preset" "$work/stage/$top/bin/makeIncrementor"
  tar --sort=name --format=gnu --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" \
    -C "$work/stage" -cf - "$top" | gzip -9n >"$dist/$top.tar.gz"
}

# packaging/control's description of the binary package: the synopsis, then
# the long description, in the form that rpmbuild reads (% is a macro there).
control_description() {
  awk '/^Package:/ { binary = 1 } binary && /^Description:/ { sub(/^Description: */, ""); print; more = 1; next }
       more && /^ / { sub(/^ /, ""); sub(/^\.$/, ""); print; next } { more = 0 }' packaging/control |
    sed 's/%/%%/g'
}

# packaging/changelog in the form of rpmbuild's %changelog, each entry for
# its version and the package's release.
rpm_changelog() {
  local entry=0 version
  while version=$(dpkg-parsechangelog -l packaging/changelog -o "$entry" -c 1 -S Version) && [ -n "$version" ]; do
    printf '* %s %s - %s-%%{release}\n' \
      "$(LC_ALL=C date -u -d "@$(dpkg-parsechangelog -l packaging/changelog -o "$entry" -c 1 -S Timestamp)" '+%a %b %d %Y')" \
      "$(dpkg-parsechangelog -l packaging/changelog -o "$entry" -c 1 -S Maintainer | sed 's/%/%%/g')" "$version"
    # Less the heading that dpkg-parsechangelog puts first; Debian's "  * "
    # items are RPM's "- ".
    dpkg-parsechangelog -l packaging/changelog -o "$entry" -c 1 -S Changes |
      sed -e '1,3d' -e 's/^  //' -e 's/^\* /- /' -e 's/%/%%/g'
    echo
    entry=$((entry + 1))
  done
}

write_rpm() {
  local preset=$1 arch=$2 top=$work/rpm
  rm -rf "$top"
  mkdir -p "$top/tmp"
  stage "$preset" /usr "$top/stage" --strip
  refuse_loader "$preset" "$top/stage/usr/bin/makeIncrementor"
  control_description | sed -n '1s/^./\u&/p' >"$top/summary"
  control_description | sed '1d' >"$top/description"
  rpm_changelog >"$top/changelog"
  # Debian's rpm keeps its database in the home folder unless told, and a
  # builder's own macros there (~/.rpmmacros) must not change the package.
  HOME=$top rpmbuild -bb --quiet --target "$arch" --dbpath "$top/db" \
    --define "_topdir $top" --define "_tmppath $top/tmp" --define "_rpmdir $dist" \
    --define '_build_name_fmt %{NAME}-%{VERSION}-%{RELEASE}.%{ARCH}.rpm' \
    --define "pkg_version $version" --define "pkg_summary $(cat "$top/summary")" \
    --define "pkg_description $top/description" --define "pkg_changelog $top/changelog" \
    --define "pkg_stage $top/stage" \
    --define "packager $(dpkg-parsechangelog -l packaging/changelog -S Maintainer)" \
    packaging/makeincrementor.spec >"$top/log" 2>&1 || { cat "$top/log" >&2; false; }
}

write_zip() {
  local preset=$1 arch=$2
  local top=makeincrementor-$version-$arch
  # The Windows program is linked stripped: strip would stamp a time into
  # its header again.
  stage "$preset" "/$top" "$work/stage"
  # -X keeps no owner and no time beyond the entry's own, -D no directories;
  # a zip stores local times, here UTC's.
  (cd "$work/stage" && find "$top" -type f | LC_ALL=C sort |
    TZ=UTC0 zip -X -D -9 -q "$dist/$top.zip" -@)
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
  # The link alone, without the steps that follow it (a static program's
  # check among them).
  link=$(ninja -C "$build" -t commands makeIncrementor | tail -n 1 | sed 's/^: && //; s/ && .*$//')
  {
    # The program that each command runs, after the launcher that may come
    # first (a check of the build runs the compiler through faketime).
    ninja -C "$build" -t commands makeIncrementor |
      awk '{ sub(/^: && /, ""); for (i = 1; i <= NF; i++) if ($i ~ /^\//) { print $i; next } }'
    sed -n 's/^CMAKE_\(STRIP\|OBJCOPY\|COMMAND\|MAKE_PROGRAM\):[A-Z]*=//p' "$build/CMakeCache.txt"
    ninja -C "$build" -t deps | awk -v tree="$PWD/" '
      /^[^ ]/ { program = index($1, "CMakeFiles/makeIncrementor.dir/") == 1 }
      program && /^    / && index($1, tree) != 1 { print $1 }'
    for query in -print-prog-name=cc1plus -print-prog-name=collect2 -print-file-name=crt1.o -print-libgcc-file-name; do
      (cd "$build" && sh -c "$link $query") | grep . || fail "$1: the compiler driver answers nothing to $query"
    done
  } | xargs -d '\n' realpath -e -- | LC_ALL=C sort -u | LC_ALL=C xargs -d '\n' dpkg -S |
    sed '/^diversion /d; s/: .*//; s/, /\n/g'
}

# What made the release, as a Debian .buildinfo says it: the commit, the date,
# the machine's Debian and architecture, the version of every Debian package
# that made the files, and each file's SHA-256. The packages are those of the
# builds' programs; the libraries of each .deb's architecture that
# unpack_libraries downloaded, from which dpkg-shlibdeps took the versions of
# the .deb's Depends; and those of the packaging
# tools: dpkg-deb with liblzma's xz, dpkg-shlibdeps, git archive, tar, gzip,
# zip, and rpm where it is installed. It is not in SHA256SUMS: those bytes
# come from the commit alone, and must come out the same on any machine that
# makes them, while this names the versions of one machine, some of which
# need not reach the bytes at all.
write_buildinfo() {
  local buildinfo=$dist/makeincrementor-$version.buildinfo entry preset deb
  {
    for entry in "${targets[@]}"; do
      read -r preset _ <<<"$entry"
      build_packages "$preset"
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
    echo "Build-Release: $(cat /etc/debian_version) ($codename)"
    echo "Build-Architecture: $(dpkg --print-architecture)"
    echo "Installed-Build-Depends:"
    # shellcheck disable=SC2016 # dpkg-query's fields, not the shell's
    {
      xargs dpkg-query -W -f='${binary:Package} (= ${Version})\n' <"$work/packages"
      for deb in "$work"/libraries/*/debs/*.deb; do
        dpkg-deb --show --showformat='${Package}:${Architecture} (= ${Version})\n' "$deb"
      done
    } | LC_ALL=C sort -u | sed '$!s/$/,/; s/^/ /'
    echo "Environment:"
    echo " SOURCE_DATE_EPOCH=\"$SOURCE_DATE_EPOCH\""
  } >"$buildinfo"
}

# Configures, builds and tests a target afresh, with all it prints in a log
# in its build tree.
build_target() {
  local preset=$1 log=build/$1/release.log
  mkdir -p "build/$preset"
  if ! cmake --workflow --preset "$preset" --fresh >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "release.sh: $preset: failed to build or test (all of it in $log)" >&2
    return 1
  fi
  echo "release.sh: $preset: built and tested"
}

# The targets build independently of each other: as many at a time as there
# are processors, then each is packaged in the table's order.
mkdir "$work/failed"
for entry in "${targets[@]}"; do
  read -r preset _ <<<"$entry"
  while [ "$(jobs -pr | wc -l)" -ge "$(nproc)" ]; do wait -n || true; done
  echo "release.sh: $preset: configure, build and test"
  { build_target "$preset" || touch "$work/failed/$preset"; } &
done
wait
failed=$(cd "$work/failed" && find . -type f -printf '%f\n' | LC_ALL=C sort | paste -sd ' ')
[ -z "$failed" ] || fail "these targets failed: $failed"

for entry in "${targets[@]}"; do
  read -r preset makes _ <<<"$entry"
  target=$preset
  for package in ${makes//,/ }; do
    kind=${package%%:*} arch=${package#*:}
    echo "release.sh: $preset: $kind package for $arch"
    case $kind in
    deb) write_deb "$preset" "$arch" ;;
    tar.gz) write_tarball "$preset" "$arch" ;;
    rpm) write_rpm "$preset" "$arch" ;;
    zip) write_zip "$preset" "$arch" ;;
    *) fail "$preset: no way to write a $kind package" ;;
    esac
  done
done
target=
echo "release.sh: source tarball"
write_source

# The files in the order of C, whatever the locale sorts by.
(cd "$dist" && export LC_ALL=C && sha256sum -- * >SHA256SUMS)
echo "release.sh: buildinfo"
write_buildinfo
echo "release.sh: wrote $dist:"
cat "$dist/SHA256SUMS"
