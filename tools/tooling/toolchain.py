# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
"""The toolchains that Debian lacks, built here from Debian's source packages
with Debian's own compilers, once, in build/toolchains/TRIPLE.

Debian 13 has no MinGW-w64 compiler for Windows on ARM64
(aarch64-w64-mingw32), but its clang-19 and lld-19 target it, given what a
program links there: MinGW-w64's headers and C runtime (the Universal C
Runtime's), compiler-rt's builtins, and libunwind, libc++abi and libc++. Those
are built from the source packages mingw-w64 and llvm-toolchain-19, which
apt-get fetches and verifies as it verifies every package, into a folder with
the compilers that cmake/mingw-w64.cmake looks for (TRIPLE-gcc-posix,
TRIPLE-g++-posix, TRIPLE-windres): clang-19 with a configuration file of the
folder's own. Where the toolchain's processor is not this machine's, the
folder holds the Wine that runs its programs under qemu-user too (wine/):
Debian's Wine for that processor, unpacked with what it depends on.

The folder records the versions of the sources it was built from, and of
this file; a build that finds the same, and clang-19 of the same source,
builds nothing. What a step printed is kept in its log, beside the build,
and only its end is shown, escaped, where the step fails.
"""

from __future__ import annotations

import argparse
import concurrent.futures
import hashlib
import json
import os
import re
import shutil
from pathlib import Path

from . import project, targets
from .commands import call, fail, say, shown

LLVM = targets.TOOLCHAIN_LLVM
LLVM_BIN = Path(f"/usr/lib/llvm-{LLVM}/bin")
# The source packages, each with the installed binary package whose source
# version it must have (the runtimes are the compiler's own), or none: then
# the version that the release's archive has.
SOURCES = {"mingw-w64": "", f"llvm-toolchain-{LLVM}": f"clang-{LLVM}"}
# The variable that names the version of a source of the archive's to
# fetch, where a release is made again in the versions that its buildinfo
# names (verify-release): otherwise the archive's candidate is.
VERSION_VARIABLES = {"mingw-w64": "MAKEINCREMENTOR_MINGW_W64_VERSION"}
NEEDS = targets.TOOLCHAIN_BUILD
FOLDER = project.ROOT / "build" / "toolchains"
# The record of a built toolchain, in its folder.
RECORD = "sources.json"
# What the licence notices name the code that a program links from the
# toolchain by (cmake/third-party-notices.cmake): a line for each source
# package, its name, the processor, its version and its name again,
# separated by tabs, as the notices list the packages of Debian's archive;
# and, beside each one's copyright file in share/doc/SOURCE, its files, one
# a line from the folder (files), and the members of its archives, each with
# its archive, separated by a tab (members): lld's map of a link names a
# member without its archive.
BUILT_FROM = "BUILT_FROM"
# Where the toolchain's folder holds the Wine that runs its programs under
# qemu-user, unpacked as the root of the processor's files, and the file that
# names that root, Wine and its server, a line each, from the toolchain's
# folder (cmake/mingw-w64.cmake reads it).
WINE_ROOT = "wine"
WINE_PROGRAMS = "WINE"
WINE_FILES = ("usr/lib/wine/wine64", "usr/lib/wine/wineserver64")
# LLVM's tools that the build's programs and CMake call by the triple's name.
TOOLS = ("ar", "ranlib", "dlltool", "nm", "objcopy", "objdump", "strip", "readobj")


def built_for() -> dict[str, targets.Architecture]:
    """The rows of the processors that a toolchain is built here for, by
    MinGW-w64's triple: those whose compiler Debian lacks."""
    return {row.mingw: row for row in targets.rows().values() if row.mingw and row.mingw_built}


def folder(triple: str) -> Path:
    return FOLDER / triple


def recipe() -> str:
    """What this file says to build, as its hash: a changed recipe builds
    the toolchain again."""
    return hashlib.sha256(Path(__file__).read_bytes()).hexdigest()


def installed_source(package: str) -> str:
    """The source version of an installed package, or a failure naming what
    installs it."""
    result = call(["dpkg-query", "-W", "-f", "${source:Version}", package], stdout="captured",
                  stderr="discarded", check=False)
    if result.status != 0 or not result.output:
        fail(f"{package} is not installed: the toolchain needs {' '.join(NEEDS)}")
    return result.output


def recorded(triple: str) -> dict[str, str]:
    """What a built toolchain says it was built from, or nothing where none
    is built or its record does not read."""
    try:
        value = json.loads((folder(triple) / RECORD).read_text(encoding="utf-8"))
    except (OSError, ValueError):
        return {}
    if not isinstance(value, dict) or not all(isinstance(item, str) for item in value.values()):
        return {}
    return {str(key): str(item) for key, item in value.items()}


def installed_sources() -> dict[str, str]:
    """The source version of each installed compiler that a source is
    fetched in the version of, by that source."""
    return {source: installed_source(binary) for source, binary in SOURCES.items() if binary}


def current(record: dict[str, str], compilers: dict[str, str]) -> bool:
    """Whether a toolchain's record says it is what would be built now, with
    the compilers' sources installed in these versions."""
    if record.get("recipe") != recipe():
        return False
    return all(record.get(source) == version for source, version in compilers.items())


class Steps:
    """The build's commands, each with its output in a log of the build."""

    def __init__(self, logs: Path) -> None:
        self.logs = logs
        logs.mkdir(parents=True, exist_ok=True)
        self.count = 0

    def run(self, name: str, command: list[str | Path], cwd: Path, **environment: str) -> None:
        self.count += 1
        log = self.logs / f"{self.count:02d}-{name}.log"
        say(name)
        with log.open("wb") as file:
            status = call(command, cwd=cwd, stdout=file, stderr="joined", check=False,
                          env={**os.environ, "LC_ALL": "C.UTF-8", **environment}).status
        if status != 0:
            # The sources' text, and so their build's, is the download's.
            tail = log.read_text(encoding="utf-8", errors="replace").splitlines()[-20:]
            fail(f"{name} failed (exit status {status}); the end of {log}:\n"
                 + "\n".join(shown(line) for line in tail))


def apt_options(state: Path, kind: str) -> list[str]:
    """apt's options that read and keep, in the folder state, the lists of a
    sources.list of the build's own: lines of a kind (deb-src, or deb with
    its options) for this machine's mirror and release and its updates. So
    neither this machine's configuration nor its lists change, and a normal
    user may update them."""
    for name in ("lists/partial", "cache/archives/partial"):
        (state / name).mkdir(parents=True, exist_ok=True)
    mirror, suite = project.mirror(), project.codename()
    (state / "sources.list").write_text(f"{kind} {mirror} {suite} main\n{kind} {mirror} {suite}-updates main\n",
                                        encoding="utf-8")
    return [f"-oDir::Etc::SourceList={state / 'sources.list'}", "-oDir::Etc::SourceParts=/nonexistent",
            f"-oDir::State::Lists={state / 'lists'}", f"-oDir::Cache={state / 'cache'}",
            "-oDebug::NoLocking=true", "-q"]


def fetch(steps: Steps, work: Path, compilers: dict[str, str]) -> tuple[dict[str, Path], dict[str, str]]:
    """The source packages, fetched by apt-get from the release's mirror (a
    compiler's source in its installed version) and unpacked by dpkg-source,
    by name, and their versions, as their .dsc files, which apt checked, give
    them."""
    options = apt_options(work / "apt", "deb-src")
    steps.run("apt-get update", ["apt-get", *options, "update"], work)
    pinned = {source: os.environ[variable] for source, variable in VERSION_VARIABLES.items()
              if os.environ.get(variable)}
    wanted = [f"{source}={compilers.get(source) or pinned.get(source)}" if source in {**compilers, **pinned}
              else source for source in SOURCES]
    downloads = work / "downloads"
    downloads.mkdir()
    steps.run("apt-get source", ["apt-get", *options, "source", "--download-only", *wanted], downloads)
    trees, found = {}, {}
    for source in SOURCES:
        dscs = sorted(downloads.glob(f"{source}_*.dsc"))
        if len(dscs) != 1:
            fail(f"apt-get source fetched {len(dscs)} source packages of {source}")
        version = re.search(r"^Version: ([0-9A-Za-z.+~:-]+)$", dscs[0].read_text(encoding="utf-8"), re.MULTILINE)
        if not version:
            fail(f"{shown(dscs[0].name)} has no Version")
        found[source] = version.group(1)
        trees[source] = work / source
        steps.run(f"dpkg-source {source}", ["dpkg-source", "-x", dscs[0], trees[source]], downloads)
    return trees, found


def write_compilers(triple: str, prefix: Path) -> None:
    """The compilers that cmake/mingw-w64.cmake looks for, and LLVM's tools by
    the triple's names. Clang reads its options from a configuration file,
    which keeps the folder where it lies (<CFGDIR>) and unlike the command
    line warns of none that a step leaves unused."""
    bin_folder = prefix / "bin"
    bin_folder.mkdir(parents=True)
    (bin_folder / f"{triple}.cfg").write_text(
        f"--target={triple}\n--sysroot=<CFGDIR>/..\n-resource-dir=<CFGDIR>/../lib/clang/{LLVM}\n"
        "-rtlib=compiler-rt\n-unwindlib=libunwind\n-stdlib=libc++\n-fuse-ld=lld\n", encoding="utf-8")
    for name, driver in (("gcc-posix", "clang"), ("g++-posix", "clang++")):
        write_script(bin_folder / f"{triple}-{name}",
                     f'exec {LLVM_BIN / driver} --config="$(dirname "$0")/{triple}.cfg" "$@"')
    # windres preprocesses a resource script as C, with the triple's compiler.
    write_script(bin_folder / f"{triple}-windres",
                 f'here=$(dirname "$0")\nexec {LLVM_BIN / "llvm-windres"} --target={triple} '
                 f'--preprocessor="$here/{triple}-gcc-posix" --preprocessor-arg=-E --preprocessor-arg=-xc '
                 '--preprocessor-arg=-DRC_INVOKED "$@"')
    for tool in TOOLS:
        (bin_folder / f"{triple}-{tool}").symlink_to(LLVM_BIN / f"llvm-{tool}")
    # Clang's own headers, beside the builtins built here.
    resources = prefix / "lib" / "clang" / LLVM
    resources.mkdir(parents=True)
    (resources / "include").symlink_to(Path(f"/usr/lib/llvm-{LLVM}/lib/clang/{LLVM}/include"))


def write_script(path: Path, body: str) -> None:
    path.write_text(f"#!/bin/sh\n{body}\n", encoding="utf-8")
    path.chmod(0o755)


def build_into(row: targets.Architecture, prefix: Path, work: Path, compilers: dict[str, str]) -> dict[str, str]:
    """Builds the toolchain for a row's processor into prefix, in the work
    folder; the versions of its sources, of which the compilers' are fetched
    in their installed versions."""
    triple = row.mingw
    steps = Steps(work / "logs")
    trees, found = fetch(steps, work, compilers)
    llvm = trees[f"llvm-toolchain-{LLVM}"]
    write_compilers(triple, prefix)
    # The licences of what a program links from the toolchain, as the source
    # packages that it is built from give them.
    for name, tree in trees.items():
        notices = prefix / "share" / "doc" / name
        notices.mkdir(parents=True)
        copyright_file = tree / "debian" / "copyright"
        if copyright_file.is_symlink() or not copyright_file.is_file():
            fail(f"{name}'s debian/copyright is not a file")
        shutil.copyfile(copyright_file, notices / "copyright")
    before = installed(prefix)
    sysroot = prefix / triple
    # As many jobs as this process may run on processors.
    jobs = f"-j{len(os.sched_getaffinity(0))}"
    # The objects name no folder of this build.
    flags = f"-O2 -ffile-prefix-map={work}=. -ffile-prefix-map={prefix}=."
    environment = {"PATH": f"{prefix / 'bin'}:{os.environ.get('PATH', '/usr/bin:/bin')}",
                   "CFLAGS": flags, "CXXFLAGS": flags, "SOURCE_DATE_EPOCH": "0"}
    tools = {f"{name.upper()}": f"{triple}-{name}" for name in ("ar", "ranlib", "dlltool")}
    for part, options in (("headers", [f"--with-default-msvcrt={row.mingw_built}"]),
                          ("crt", ["--enable-libarm64", "--disable-lib32", "--disable-lib64",
                                   f"--with-default-msvcrt={row.mingw_built}", f"CC={triple}-gcc-posix",
                                   *(f"{key}={value}" for key, value in tools.items())])):
        tree = work / f"build-{part}"
        tree.mkdir()
        steps.run(f"mingw-w64-{part} configure",
                  [trees["mingw-w64"] / f"mingw-w64-{part}" / "configure", f"--host={triple}", f"--prefix={sysroot}",
                   *options], tree, **environment)
        steps.run(f"mingw-w64-{part} make", ["make", jobs, "install"], tree, **environment)
    files = {"mingw-w64": installed(prefix) - before}
    cmake = ["cmake", "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release", "-DCMAKE_SYSTEM_NAME=Windows",
             f"-DCMAKE_C_COMPILER={triple}-gcc-posix", f"-DCMAKE_CXX_COMPILER={triple}-g++-posix",
             f"-DCMAKE_C_COMPILER_TARGET={triple}", f"-DCMAKE_CXX_COMPILER_TARGET={triple}",
             f"-DCMAKE_ASM_COMPILER_TARGET={triple}",
             # Nothing links before these are built.
             "-DCMAKE_C_COMPILER_WORKS=ON", "-DCMAKE_CXX_COMPILER_WORKS=ON",
             f"-DCMAKE_AR={LLVM_BIN / 'llvm-ar'}", f"-DCMAKE_RANLIB={LLVM_BIN / 'llvm-ranlib'}"]
    resources = prefix / "lib" / "clang" / LLVM
    for part, source, options in (
            ("builtins", llvm / "compiler-rt" / "lib" / "builtins",
             ["-DCOMPILER_RT_DEFAULT_TARGET_ONLY=ON", f"-DCMAKE_INSTALL_PREFIX={resources}",
              f"-DCOMPILER_RT_INSTALL_PATH={resources}"]),
            ("runtimes", llvm / "runtimes",
             [f"-DCMAKE_INSTALL_PREFIX={sysroot}", "-DLLVM_ENABLE_RUNTIMES=libunwind;libcxxabi;libcxx",
              "-DLLVM_INCLUDE_TESTS=OFF", "-DLIBUNWIND_USE_COMPILER_RT=ON", "-DLIBUNWIND_ENABLE_SHARED=OFF",
              "-DLIBCXXABI_USE_COMPILER_RT=ON", "-DLIBCXXABI_USE_LLVM_UNWINDER=ON",
              "-DLIBCXXABI_ENABLE_SHARED=OFF", "-DLIBCXX_USE_COMPILER_RT=ON", "-DLIBCXX_ENABLE_SHARED=OFF",
              "-DLIBCXX_CXX_ABI=libcxxabi", "-DLIBCXX_ENABLE_STATIC_ABI_LIBRARY=ON",
              "-DLIBCXX_ENABLE_ABI_LINKER_SCRIPT=OFF", "-DLIBCXX_INCLUDE_TESTS=OFF",
              "-DLIBCXX_INCLUDE_BENCHMARKS=OFF", "-DLIBCXX_INSTALL_MODULES=OFF",
              "-DLIBUNWIND_LIBDIR_SUFFIX=", "-DLIBCXXABI_LIBDIR_SUFFIX=", "-DLIBCXX_LIBDIR_SUFFIX="])):
        tree = work / f"build-{part}"
        steps.run(f"{part} configure", [*cmake, "-S", source, "-B", tree, *options], work, **environment)
        steps.run(f"{part} build", ["ninja", "-C", tree, jobs, "install"], work, **environment)
    files[f"llvm-toolchain-{LLVM}"] = installed(prefix) - before - files["mingw-w64"]
    # The notices name what is built for a processor by its Debian name, as
    # they name Debian's packages.
    write_built_from(prefix, row.name, found, files)
    return found


def unpack_wine(steps: Steps, row: targets.Architecture, root: Path, work: Path) -> dict[str, str]:
    """The row's Wine for its processor, with what it depends on as apt
    would install it there, unpacked into root, whose /usr the tests lay
    under this machine's (cmake/qemu-binfmt.sh), and the versions of the
    packages unpacked. Debian's Wine for one processor replaces another's as
    it is installed, so this machine's Wine stays as it is. apt downloads
    the packages from this machine's mirror,
    and verifies them as it verifies every package, into a cache of the
    build's own, with a status of nothing installed; their scripts do not
    run."""
    state = work / "wine-apt"
    options = [*apt_options(state, f"deb [arch={row.name}]"), f"-oDir::State::status={state / 'status'}",
               f"-oAPT::Architecture={row.name}", f"-oAPT::Architectures::={row.name}"]
    (state / "status").touch()
    steps.run("apt-get update (Wine)", ["apt-get", *options, "update"], work)
    wanted = [package.removesuffix(f":{row.name}") for package in row.wine]
    steps.run("apt-get install --download-only (Wine)",
              ["apt-get", *options, "install", "--download-only", "--no-install-recommends", "-y", *wanted], work)
    # Debian's files are in /usr, which /bin, /lib and /sbin lead to.
    (root / "usr").mkdir(parents=True)
    for name in ("bin", "lib", "sbin"):
        (root / "usr" / name).mkdir()
        (root / name).symlink_to(Path("usr") / name)
    debs = sorted((state / "cache" / "archives").glob("*.deb"))
    unpacked = {}
    for deb in debs:
        # As apt names what it downloads: NAME_VERSION_ARCH.deb, the
        # version's colon written %3a.
        name, version, arch = deb.stem.split("_")
        unpacked[f"{name}:{arch}"] = version.replace("%3a", ":")
    # As dpkg-deb -x would, but through the links of /usr's folders, which
    # tar keeps where a package has a file in /lib.
    steps.run(f"dpkg-deb --fsys-tarfile | tar -x ({len(debs)} packages)",
              ["bash", "-c", 'set -o pipefail; root=$1; shift; for deb; do '
               'dpkg-deb --fsys-tarfile "$deb" | tar -x --keep-directory-symlink -C "$root" || exit; done',
               "unpack", root, *debs], work)
    if not any(package in unpacked for package in row.wine):
        fail(f"apt-get downloaded none of {' '.join(row.wine)}")
    # Wine starts its server by its folder's wineserver, a script of
    # Debian's that runs /usr/lib/wine/wineserver64: this machine's, not
    # the one unpacked here.
    program, server = (root / name for name in WINE_FILES)
    if not program.is_file() or not server.is_file():
        fail(f"{' '.join(row.wine)} unpacked no {' and '.join(WINE_FILES)}")
    (server.parent / "wineserver").unlink(missing_ok=True)
    (server.parent / "wineserver").symlink_to(server.name)
    return unpacked


def write_wine_programs(prefix: Path) -> None:
    """The toolchain's file that names the root of the Wine unpacked in it
    (WINE_ROOT), Wine and its server."""
    (prefix / WINE_PROGRAMS).write_text(
        "".join(f"{name}\n" for name in (WINE_ROOT, *(f"{WINE_ROOT}/{name}" for name in WINE_FILES))),
        encoding="utf-8")


def unpacked_wine(triple: str) -> tuple[Path, Path, Path] | None:
    """The root of the Wine unpacked beside a built toolchain, its Wine and
    its server, or None where there is none."""
    try:
        names = (folder(triple) / WINE_PROGRAMS).read_text(encoding="utf-8").splitlines()
    except OSError:
        return None
    if len(names) != 3:
        fail(f"{folder(triple) / WINE_PROGRAMS} has {len(names)} lines, not Wine's root, Wine and its server")
    root, program, server = (folder(triple) / name for name in names)
    return root, program, server


def write_built_from(prefix: Path, arch: str, found: dict[str, str], files: dict[str, set[str]]) -> None:
    """What the licence notices name the toolchain's code by (BUILT_FROM):
    the sources with their versions, and the files and archive members of
    each."""
    for source, names in files.items():
        documents = prefix / "share" / "doc" / source
        (documents / "files").write_text("".join(f"{name}\n" for name in sorted(names)), encoding="utf-8")
        members = {(member, name) for name in names if name.endswith(".a") and not (prefix / name).is_symlink()
                   for member in call([LLVM_BIN / "llvm-ar", "t", prefix / name],
                                      stdout="captured").output.splitlines()}
        (documents / "members").write_text("".join(f"{member}\t{name}\n" for member, name in sorted(members)),
                                           encoding="utf-8")
    (prefix / BUILT_FROM).write_text("".join(f"{source}\t{arch}\t{found[source]}\t{source}\n" for source in SOURCES),
                                     encoding="utf-8")


def built_from(triple: str) -> list[tuple[str, str, str]]:
    """The source packages of a built toolchain, each with the processor it
    was built for and its version, as BUILT_FROM says them; none where no
    toolchain is built."""
    try:
        lines = (folder(triple) / BUILT_FROM).read_text(encoding="utf-8").splitlines()
    except OSError:
        return []
    fields = [line.split("\t") for line in lines]
    if not all(len(line) == 4 for line in fields):
        fail(f"{folder(triple) / BUILT_FROM}: not four fields a line")
    return [(source, arch, version) for source, arch, version, _ in fields]


def installed(prefix: Path) -> set[str]:
    """The files in a folder, by their names from it."""
    return {str(path.relative_to(prefix)) for path in prefix.rglob("*") if not path.is_dir() or path.is_symlink()}


def build(triple: str) -> Path:
    """The toolchain's folder, built unless it is built already from what
    would build it now."""
    row = built_for().get(triple)
    if row is None:
        fail(f"no toolchain is built here for {triple} (only for {', '.join(built_for())})")
    target = folder(triple)
    statuses = call(["dpkg-query", "-W", "-f", "${Package} ${db:Status-Status}\n", *NEEDS], stdout="captured",
                    stderr="discarded", check=False).output.split("\n")
    missing = [package for package in NEEDS if f"{package} installed" not in statuses]
    if missing:
        fail(f"the toolchain needs {' '.join(missing)}, which {'is' if len(missing) == 1 else 'are'} not installed")
    compilers = installed_sources()
    if current(recorded(triple), compilers):
        say(f"{triple}: built already, in {target}")
        return target
    work = FOLDER / f"{triple}.work"
    prefix = FOLDER / f"{triple}.new"
    for stale in (work, prefix, target):
        shutil.rmtree(stale, ignore_errors=True)
    work.mkdir(parents=True)
    with concurrent.futures.ThreadPoolExecutor(max_workers=1) as pool:
        # Wine is unpacked while the toolchain builds, whose single-threaded
        # steps leave processors to spare, into the work folder: the build
        # tells its sources' files by what it installs into prefix.
        wine = (pool.submit(unpack_wine, Steps(work / "logs-wine"), row, work / WINE_ROOT, work)
                if row.name != project.build_architecture() else None)
        record = build_into(row, prefix, work, compilers)
        if wine is not None:
            record.update({f"wine {package}": version for package, version in wine.result().items()})
            (work / WINE_ROOT).rename(prefix / WINE_ROOT)
            write_wine_programs(prefix)
    record["recipe"] = recipe()
    (prefix / RECORD).write_text(json.dumps(record, indent=2, sort_keys=True) + "\n", encoding="utf-8")
    prefix.rename(target)
    shutil.rmtree(work)
    say(f"{triple}: built, in {target}")
    return target


def main(words: list[str]) -> int:
    parser = argparse.ArgumentParser(prog="tools/build-toolchain", description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("triples", nargs="+", metavar="TRIPLE", choices=sorted(built_for()))
    for triple in parser.parse_args(words).triples:
        build(triple)
    return 0
