# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
"""The release targets, each written once: a configure preset of
CMakePresets.json that lists, in its vendor map, the kinds of package it
makes. Its toolchain is the toolchain file it inherits (or none, for this
machine's own build), its architecture is its MAKEINCREMENTOR_ARCH, and its
other toolchain parameters are its cache variables. Every name of its
processor, in each vocabulary that the project meets, is that
architecture's row of cmake/architectures.json, which the toolchain files
read too: everything else about a target is derived here from those, for the
release, its checks and tools/install-deps alike.

Reading the targets needs nothing but Python, so that install-deps can ask
before it has installed anything else.
"""

from __future__ import annotations

import dataclasses
import functools
import json
import re
from pathlib import Path
from typing import Any

from .commands import fail, offline
from .project import BUILD, NAME, ROOT, SOURCE, Package, build_architecture, build_tree

PRESETS = ROOT / "CMakePresets.json"
ARCHITECTURES = ROOT / "cmake" / "architectures.json"
# The key of the project's own map in a preset's vendor map.
VENDOR = "makeincrementor/release"
# The cache variable that gives a target its architecture.
ARCH = "MAKEINCREMENTOR_ARCH"
# The toolchains of the targets, each a toolchain file of cmake/ (and the
# hidden preset of that name), with the cache variables that each must be
# given and may be given. Each but this machine's own build is given its
# architecture.
TOOLCHAINS = {
    "": ((), ()),
    "linux-cross": ((ARCH,), ()),
    "linux-musl": ((ARCH,), ("MAKEINCREMENTOR_MUSL_ROOT",)),
    "mingw-w64": ((ARCH,), ("MAKEINCREMENTOR_C_RUNTIME",)),
}
# The package kinds that the targets of each toolchain may make.
TOOLCHAIN_PACKAGES = {"": {"deb"}, "linux-cross": {"deb"}, "linux-musl": {"tar.gz", "rpm", "pkg.tar.zst", "oci"},
                      "mingw-w64": {"zip", "msi"}}
# The field of an architecture's row that names it in each kind of package.
PACKAGE_NAMES = {"deb": "name", "tar.gz": "static", "rpm": "rpm", "pkg.tar.zst": "pacman", "oci": "oci",
                 "zip": "win", "msi": "win"}
# The Debian packages that write each kind of package, beyond what every
# release needs (tools/install-deps release names that): a check that
# makes some targets again installs those of their kinds alone.
PACKAGING = {"deb": (), "tar.gz": (), "rpm": ("rpm",), "pkg.tar.zst": ("libarchive-tools", "zstd"), "oci": (),
             "zip": ("zip",), "msi": ("wixl", "msitools", "faketime")}
# What builds Debian's source package of musl for an architecture that
# Debian has no musl-dev of (tools/build-musl), beside its compiler: Debian's
# musl packaging, dpkg-buildpackage and what every Debian package's build
# may take as given.
MUSL_BUILD = ("debhelper", "build-essential")
# What builds a MinGW-w64 toolchain from Debian's sources (tooling/toolchain.py)
# beside a C compiler, CMake and Ninja: clang, lld and LLVM's tools of one
# version, dpkg-dev's dpkg-source, which apt-get source runs, and Make.
TOOLCHAIN_LLVM = "19"
TOOLCHAIN_BUILD = tuple(f"{tool}-{TOOLCHAIN_LLVM}" for tool in ("clang", "lld", "llvm")) + ("dpkg-dev", "make")
# The purposes of tools/install-deps, by the word that a target's preset
# starts with.
PURPOSES = ("linux", "windows")


@dataclasses.dataclass(frozen=True)
class Architecture:  # pylint: disable=too-many-instance-attributes
    """A processor's row of cmake/architectures.json: its names in each
    vocabulary, empty where the project has no use for one, and the facts
    of its programs that the checks hold them to."""

    # Debian's name, which keys the row and names its .deb and musl-dev.
    name: str
    bits: int
    byte_order: str
    # The GNU triple of Debian's g++-TRIPLE, as `uname -m` says it, and its
    # qemu-user program.
    gnu: str
    uname: str
    qemu: str
    # Its ELF machine, and Tag_CPU_arch of an Arm program's attributes.
    elf: str
    arm_arch: int | None
    # The compiler's option of the processor's control-flow protection
    # (cmake/target-settings.cmake).
    control_flow: str
    # What the compiler's hardening shows in the program's code
    # (check/hardening.py), the libraries that its .deb's program needs
    # beside libc.so.6, and the largest static program, in KiB loaded, where
    # it is not check/hardening.py's.
    code: str
    deb_needs: tuple[str, ...]
    static_loaded_kib: int | None
    # musl's triple, and the Debian release from which on it links.
    musl: str
    musl_since_debian: str
    # The names of its tarball, its .rpm, its Arch Linux package and its
    # platform in the OCI image (architecture_variant).
    static: str
    rpm: str
    pacman: str
    oci: str
    # MinGW-w64's triple, and the C runtime of the toolchain that
    # tools/build-toolchain builds for it where Debian has none.
    mingw: str
    mingw_built: str
    # The processor as Windows names it, its zip's and installer's name, its
    # PE machine, and the Wine that runs its programs: installed, or, for
    # another processor than this machine's, unpacked by tools/build-toolchain
    # for qemu-user.
    windows: str
    win: str
    pe: str
    wine: tuple[str, ...]
    # The installer's platform, wixl's architecture where wixl knows the
    # platform by another (it builds none for arm64), and the Template's
    # processor.
    msi: str
    msi_wixl: str
    msi_template: str

    def package_arch(self, kind: str) -> str:
        """Its name in a kind of package."""
        found = str(getattr(self, PACKAGE_NAMES[kind]))
        if not found:
            fail(f"{ARCHITECTURES.name}: the row {self.name} names no {kind} package "
                 f"(its {PACKAGE_NAMES[kind]})")
        return found


def _field(name: str, row: dict[str, Any], field: dataclasses.Field[Any]) -> Any:
    """A field of a row, of its type: a name a row lacks is empty."""
    value = row.get(field.name)
    kind = str(field.type)
    if value is None and kind in ("str", "tuple[str, ...]"):
        value = "" if kind == "str" else []
    if kind == "tuple[str, ...]" and isinstance(value, list) and all(isinstance(item, str) for item in value):
        return tuple(value)
    taken = {"str": (str,), "int": (int,), "int | None": (int, type(None))}.get(kind, ())
    if not isinstance(value, taken) or isinstance(value, bool):
        fail(f"{ARCHITECTURES.name}: the row {name} gives {field.name} as {value!r}, not as {kind}")
    return value


@functools.cache
def rows() -> dict[str, Architecture]:
    """Every row of cmake/architectures.json, by its Debian name."""
    try:
        table = json.loads(ARCHITECTURES.read_text(encoding="utf-8"))
    except (OSError, ValueError) as error:
        fail(f"{ARCHITECTURES.name} does not read: {error}")
    fields = [field for field in dataclasses.fields(Architecture) if field.name != "name"]
    known = {field.name for field in fields}
    found = {}
    for name, row in table.items():
        unknown = sorted(set(row) - known)
        if unknown:
            fail(f"{ARCHITECTURES.name}: the row {name} has fields that nothing reads: {' '.join(unknown)}")
        found[name] = Architecture(name, **{field.name: _field(name, row, field) for field in fields})
    return found


@dataclasses.dataclass(frozen=True)
class Target:
    """A release target, as its preset gives it."""

    preset: str
    toolchain: str
    packages: tuple[Package, ...]
    parameters: dict[str, str]
    # Its architecture's row.
    architecture: Architecture | None = None

    @property
    def purpose(self) -> str | None:
        """The purpose of tools/install-deps that the target belongs to."""
        word = self.preset.split("-", 1)[0]
        return word if word in PURPOSES else None

    @property
    def triple(self) -> str:
        """The GNU triple of the target's compiler."""
        if self.architecture is None:
            return ""
        if self.toolchain == "mingw-w64":
            return self.architecture.mingw + self.parameters.get("MAKEINCREMENTOR_C_RUNTIME", "")
        return self.architecture.gnu

    @property
    def ucrt(self) -> bool:
        """Whether a Windows target links the Universal C Runtime, which
        MinGW-w64's triples that end in "ucrt" do, and the toolchains built
        here for it, rather than msvcrt.dll."""
        if self.toolchain != "mingw-w64" or self.architecture is None:
            return False
        return self.triple.endswith("ucrt") or self.architecture.mingw_built == "ucrt"

    @property
    def built_toolchain(self) -> str:
        """MinGW-w64's triple of the toolchain that tools/build-toolchain
        builds for the target from Debian's sources, or nothing where Debian
        has its compiler."""
        row = self.architecture
        return row.mingw if self.toolchain == "mingw-w64" and row is not None and row.mingw_built else ""

    @property
    def musl_root(self) -> Path | None:
        """Where a static program's musl, built here from Debian's source
        package, is unpacked (its preset's MAKEINCREMENTOR_MUSL_ROOT, in
        the build tree), or None where Debian's musl-dev is linked."""
        root = self.parameters.get("MAKEINCREMENTOR_MUSL_ROOT", "")
        if not root:
            return None
        found = Path(root.replace("${sourceDir}", str(ROOT)))
        if not found.is_relative_to(BUILD):
            fail(f"{self.preset}: its MAKEINCREMENTOR_MUSL_ROOT, {root}, is not in the build tree "
                 "(${sourceDir}/build/...)")
        return found

    @property
    def emulated(self) -> bool:
        """Whether the target's programs run here under an emulator: a
        Windows program under Wine, another machine's under qemu, as the
        toolchain files have it."""
        if self.toolchain == "mingw-w64":
            return True
        return bool(self.toolchain) and self.architecture is not None and self.architecture.name != build_architecture()

    @property
    def needs(self) -> tuple[str, ...]:
        """The Debian packages that build and test the target, beyond its
        purpose's own: its compiler, which brings its C library, and the C
        library or the Wine that its toolchain needs beside it, or what builds
        its toolchain or its musl from Debian's source, with qemu-user for
        the Wine unpacked for another processor. The toolchain
        files name the same packages when they are missing."""
        if self.toolchain == "linux-cross":
            return (f"g++-{self.triple}",)
        if self.toolchain == "linux-musl" and self.architecture:
            if not self.emulated:
                return ()
            if self.musl_root:
                return (f"g++-{self.triple}", *MUSL_BUILD)
            return (f"g++-{self.triple}", f"musl-dev:{self.architecture.name}")
        if self.toolchain == "mingw-w64" and self.architecture:
            return self._windows_needs(self.architecture)
        return ()

    @property
    def packaging(self) -> tuple[str, ...]:
        """What writes the target's packages, as tools/install-deps reads
        it: the Debian packages of their kinds, and "arch:ARCH" for a .deb's
        architecture, whose libraries apt must know to download."""
        found = [tool for package in self.packages for tool in PACKAGING[package.kind]]
        found += [f"arch:{package.arch}" for package in self.packages if package.kind == "deb"]
        return tuple(dict.fromkeys(found))

    def _windows_needs(self, row: Architecture) -> tuple[str, ...]:
        """A Windows target's: its compiler and Wine, or what builds its
        toolchain and runs the Wine unpacked beside it."""
        if self.built_toolchain:
            return (*TOOLCHAIN_BUILD, *(row.wine if row.name == build_architecture() else ("qemu-user",)))
        if not row.wine:
            fail(f"{self.preset}: {ARCHITECTURES.name} names no Wine that runs programs for {row.name}")
        return (self._mingw_compiler(), *row.wine)

    def _mingw_compiler(self) -> str:
        """As cmake/mingw-w64.cmake names it: i686-w64-mingw32 is
        g++-mingw-w64-i686-posix, and the one UCRT compiler of Debian,
        x86_64-w64-mingw32ucrt's, g++-mingw-w64-ucrt64."""
        if not self.ucrt:
            return f"g++-mingw-w64-{self.triple.removesuffix('-w64-mingw32').replace('_', '-')}-posix"
        if self.triple != "x86_64-w64-mingw32ucrt":
            fail(f"{self.preset}: Debian has MinGW-w64's compiler for the Universal C Runtime for x86_64 "
                 f"alone (x86_64-w64-mingw32ucrt), not for {self.triple}")
        return "g++-mingw-w64-ucrt64"


def _configure_presets() -> dict[str, dict[str, Any]]:
    try:
        presets = json.loads(PRESETS.read_text(encoding="utf-8"))["configurePresets"]
    except (OSError, ValueError, KeyError) as error:
        fail(f"{PRESETS.name} does not read: {error}")
    return {preset["name"]: preset for preset in presets}


def _resolved(name: str, presets: dict[str, dict[str, Any]]) -> tuple[str, dict[str, str]]:
    """A preset's toolchain file and cache variables, with what it inherits,
    as CMake resolves them: its own first, then each that it inherits from,
    in order."""
    if name not in presets:
        fail(f"{PRESETS.name}: no configure preset {name}")
    preset = presets[name]
    inherits = preset.get("inherits", [])
    parents = [inherits] if isinstance(inherits, str) else list(inherits)
    toolchain = preset.get("toolchainFile", "")
    variables: dict[str, str] = {}
    # Of the presets inherited from, the earlier one wins.
    for parent in reversed(parents):
        parent_toolchain, parent_variables = _resolved(parent, presets)
        toolchain = toolchain or parent_toolchain
        variables.update(parent_variables)
    for key, value in preset.get("cacheVariables", {}).items():
        variables[key] = value if isinstance(value, str) else str(value.get("value", ""))
    return toolchain, variables


def _target(name: str, presets: dict[str, dict[str, Any]]) -> Target:
    toolchain_file, variables = _resolved(name, presets)
    found = re.fullmatch(r"\$\{sourceDir\}/cmake/([a-z0-9-]+)\.cmake", toolchain_file) if toolchain_file else None
    if toolchain_file and not found:
        fail(f"{name}: its toolchain file {toolchain_file} is not one of cmake/")
    toolchain = found.group(1) if found else ""
    if toolchain not in TOOLCHAINS:
        fail(f"{name}: cmake/{toolchain}.cmake is no toolchain of the targets (targets.py knows "
             f"{', '.join(TOOLCHAINS)})")
    required, optional = TOOLCHAINS[toolchain]
    parameters = {key: value for key, value in variables.items() if key in required + optional}
    missing = [key for key in required if not parameters.get(key)]
    if missing:
        fail(f"{name}: a {toolchain} target needs {' '.join(missing)}")
    architecture = None
    if ARCH in parameters:
        if parameters[ARCH] not in rows():
            fail(f"{name}: its architecture {parameters[ARCH]} has no row in {ARCHITECTURES.name}")
        architecture = rows()[parameters[ARCH]]
    packages = []
    for package in presets[name]["vendor"][VENDOR].get("packages", []):
        # A target of an architecture takes each package's name from its
        # row; this machine's own build names its .deb's architecture.
        package_kind, colon, arch = str(package).partition(":")
        if architecture and colon:
            fail(f"{name}: its package {package} names an architecture, which {ARCHITECTURES.name} gives")
        if not architecture and (not colon or not re.fullmatch(r"[a-z0-9_]+", arch)):
            fail(f"{name}: its package {package} is not KIND:ARCH")
        if package_kind not in TOOLCHAIN_PACKAGES[toolchain]:
            fail(f"{name}: a {toolchain or 'native'} target makes no {package_kind} package")
        packages.append(Package(package_kind, architecture.package_arch(package_kind) if architecture else arch))
    if not packages:
        fail(f"{name}: it makes no package")
    # This machine's own build is of this machine's architecture, which its
    # .deb names.
    if not toolchain:
        if packages[0].arch not in rows():
            fail(f"{name}: its .deb's architecture {packages[0].arch} has no row in {ARCHITECTURES.name}")
        architecture = rows()[packages[0].arch]
    return Target(name, toolchain, tuple(packages), parameters, architecture)


@functools.cache
def targets() -> tuple[Target, ...]:
    """The release targets, in the order of CMakePresets.json."""
    presets = _configure_presets()
    found = tuple(_target(name, presets) for name, preset in presets.items()
                  if VENDOR in preset.get("vendor", {}))
    # By kind and architecture, which name a package file: its name needs the
    # changelog, which a fresh machine cannot read yet.
    made = [f"{package.kind}:{package.arch}" for target in found for package in target.packages]
    twice = sorted({package for package in made if made.count(package) > 1})
    if twice:
        fail(f"{PRESETS.name}: more than one target makes {' '.join(twice)}")
    return found


def target(preset: str) -> Target:
    for candidate in targets():
        if candidate.preset == preset:
            return candidate
    fail(f"{preset} is not a release target: no configure preset of {PRESETS.name} of that name "
         f"lists its packages in its vendor map {VENDOR}")


def making(files: set[str], version: str = "") -> tuple[Target, ...]:
    """The targets that make any of these files, of this tree's version or
    another's, in their order: every oci package's target for the one OCI
    archive."""
    return tuple(target for target in targets()
                 if any(dataclasses.replace(package, version=version).file_name in files
                        for package in target.packages))


def file_kinds() -> list[str]:
    """Every kind of file of a release: the packages that the targets of
    each toolchain may make, and the source, the buildinfo and the SBOM."""
    return sorted({kind for kinds in TOOLCHAIN_PACKAGES.values() for kind in kinds} | {"source", "buildinfo", "sbom"})


def release_like(name: str) -> bool:
    """Whether a file is named as one of any release of the project, of any
    version and architecture: the project's name, then a package's file name
    extension, as Package names them."""
    extensions = set()
    for kind in file_kinds():
        package = Package(kind, "ARCH", "VERSION")
        extensions.add(package.file_name.removeprefix(package.stem))
    return name.startswith(NAME) and name[len(NAME):len(NAME) + 1] in ("-", "_") and name.endswith(
        tuple(extensions))


def every(chosen: tuple[Target, ...]) -> bool:
    """Whether targets chosen are every target, which make every file of
    the release and its SBOM."""
    return chosen == targets()


def release_packages() -> list[Package]:
    """Every file of the release that SHA256SUMS lists: the targets'
    packages and the source."""
    return [package for target in targets() for package in target.packages] + [SOURCE]


def files_of(chosen: tuple[Target, ...]) -> list[str]:
    """The names of the files that SHA256SUMS lists of a release made of
    some targets, in the order of C: their packages and the source. The
    packages of one archive (every oci package) are one file, made only with
    all of them."""
    made = {package for target in chosen for package in target.packages} | {SOURCE}
    listed = release_packages()
    return sorted({package.file_name for package in listed}
                  - {package.file_name for package in listed if package not in made})


def release_files() -> list[str]:
    """The names of the files that SHA256SUMS lists."""
    return files_of(targets())


def architectures(kind: str) -> list[str]:
    """The architectures of a kind of package, each once, in the targets'
    order."""
    return list(dict.fromkeys(package.arch for package in release_packages() if package.kind == kind))


def needs(which: str) -> list[str]:
    """The packages that the targets of a purpose, or one target, need
    beyond the purpose's own."""
    chosen = [target for target in targets() if target.purpose == which] if which in PURPOSES else [target(which)]
    return [need for target in chosen for need in target.needs]


def packaging(which: str) -> list[str]:
    """What writes the packages of every target ("release"), or of one, as
    Target.packaging gives it, each once."""
    chosen = targets() if which == "release" else (target(which),)
    return list(dict.fromkeys(tool for target in chosen for tool in target.packaging))


# How the release and its checks run a target's tests: a failure's output
# shown, and no test at all a failure. The test presets of
# CMakePresets.json run the tests so too.
CTEST_OPTIONS = ("--output-on-failure", "--no-tests=error")
# The tests of each target at a time, beside the other targets' builds.
CTEST_JOBS = 4


def build_and_test(preset: str) -> list[list[str]]:
    """The commands that configure, build and test a preset afresh, each
    with no network where this machine lets it be so (offline): what a
    build runs, CMake's scripts and the tests, needs none, and a tree that
    is not what it should be gets none to reach."""
    tree = str(build_tree(preset))
    return [[*offline(), *command] for command in
            (["cmake", "--preset", preset, "--fresh"], ["cmake", "--build", tree],
             ["ctest", "--test-dir", tree, *CTEST_OPTIONS, "-j", str(CTEST_JOBS)])]
