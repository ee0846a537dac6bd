# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
# The tests of the tools are one module, which tools/test-tools runs, and
# their tables of cases are long.
# pylint: disable=too-many-lines
"""Tests of the tools that let anyone check a release, each on a small
fixture that shows the fault it guards against:

  tools/project             what install-deps asks needs only Python,
                            package-file names every kind of file, and
                            check-targets fails wherever a target's preset
                            and what names it disagree, and names what to
                            install where dpkg-architecture is missing
  tools/tooling             no module is executable
  tools/tooling/source_tarball.py  unpacking refuses a source tarball that would
                            write or point outside its folder, or holds more
                            than a source comes near, and a tree that
                            differs from its tarball is seen to
  tools/tooling/check/zip.py  a Windows program may import KERNEL32.dll
                            and its own C runtime's DLLs alone
  tools/tooling/check/hardening.py  a program is of its target's row's
                            processor, whose hardening a check knows
  tools/tooling/check/msi.py  the files that Wine is given are written
                            through no link, and Wine's user gets its home
                            alone
  tools/install-deps --exact  refuses, escaped, a version that is not of
                            one package of one architecture, before apt
                            is asked anything
  tools/verify-release  run from a trusted tree, a clone or a source
                            tarball's, checks a genuine download; refuses
                            each hostile one before making anything, or
                            names the source tarball that is not the
                            commit's, with nothing of the download run,
                            changed or shown unescaped; and names each file
                            made otherwise, with the packages in other
                            versions (a stand-in for tools/in-fresh-debian
                            makes the release)
  tools/check-sbom            fails on a wrong hash, a missing or unknown
                            field, a bad date, a file unnamed or named
                            beyond SHA256SUMS and a dangling dependency
                            (where CycloneDX's library is installed:
                            Debian 13)
  tools/check-release       its check of the OCI image fails on a platform
                            that is not its program's or not its target's,
                            a user that is root, a file beyond the tarball's,
                            another commit and a blob that is not its digest

The Arch Linux package's are in test_arch.py, the toolchain's in
test_toolchain.py.

usage: tools/test-tools [unittest options]
"""

from __future__ import annotations

import contextlib
import copy
import dataclasses
import gzip
import hashlib
import importlib.util
import io
import json
import os
import pwd
import shutil
import stat
import subprocess
import tarfile
import tempfile
import unittest
import unittest.mock
import uuid
from collections.abc import Callable, Sequence
from pathlib import Path, PurePosixPath
from typing import Any
from xml.etree import ElementTree

from .. import binaries, project, source_tarball, sums as checksums, targets
from ..commands import Called, Failure, call, offline, shown
from ..installed import Installed, read as read_manifest
from ..project import Package
from ..check import msi as check_msi
from ..release import msi
from ..release.common import Release
from .common import COMMIT, scratch_dist, scratch_folder

ROOT = project.ROOT


def make_tarball(path: Path, members: Sequence[tuple[str, str, str | bytes]]) -> Path:
    """A tarball as git archive writes one, with the commit in its header;
    each member (kind, name, content): "file", "exec", "dir", "link" (content
    is the target), "hardlink" or "fifo"."""
    with tarfile.open(path, "w:gz", format=tarfile.PAX_FORMAT, pax_headers={"comment": COMMIT}) as archive:
        for kind, name, content in members:
            member = tarfile.TarInfo(name)
            data = content.encode() if isinstance(content, str) else content
            member.mode = 0o755 if kind in ("exec", "dir") else 0o644
            if kind == "dir":
                member.type = tarfile.DIRTYPE
            elif kind in ("link", "hardlink"):
                member.type = tarfile.SYMTYPE if kind == "link" else tarfile.LNKTYPE
                member.linkname = str(content)
            elif kind == "fifo":
                member.type = tarfile.FIFOTYPE
            if kind in ("file", "exec"):
                member.size = len(data)
                archive.addfile(member, io.BytesIO(data))
            else:
                archive.addfile(member)
    return path


def copy_files(names: Sequence[str], tree: Path) -> None:
    """Files and folders of this tree, copied into another."""
    for name in names:
        (tree / name).parent.mkdir(parents=True, exist_ok=True)
        if (ROOT / name).is_dir():
            shutil.copytree(ROOT / name, tree / name, ignore=shutil.ignore_patterns("__pycache__"))
        else:
            shutil.copy2(ROOT / name, tree / name)


class Call(unittest.TestCase):
    """commands.call, the one way that the tooling runs a command: where its
    output goes, what it reads, and how it fails."""

    # Writes a line on each stream, and what it read on standard input.
    SPEAKS = ["sh", "-c", 'echo out; echo err >&2; printf "read %s" "$(cat)"']

    def test_each_stream_goes_where_it_is_sent(self) -> None:
        log = scratch_folder(self) / "log"

        def case(name: str, called: Callable[[], Called], stdout: bytes, stderr: bytes, logged: bytes) -> None:
            """What the call returns, and what the log holds after it."""
            with self.subTest(name):
                log.write_bytes(b"before\n")
                result = called()
                self.assertEqual((result.status, result.stdout, result.stderr, log.read_bytes()),
                                 (0, stdout, stderr, logged))

        case("captured apart", lambda: call(self.SPEAKS, stdout="captured", stderr="captured"),
             b"out\nread ", b"err\n", b"before\n")
        case("joined, in the order written", lambda: call(self.SPEAKS, stdout="captured", stderr="joined"),
             b"out\nerr\nread ", b"", b"before\n")
        case("given input", lambda: call(self.SPEAKS, stdout="captured", stderr="discarded", input="this"),
             b"out\nread this", b"", b"before\n")
        case("logged after what the log holds", lambda: call(self.SPEAKS, stdout="logged", stderr="joined", log=log),
             b"", b"", b"before\nout\nerr\nread ")
        case("errors logged, output nowhere", lambda: call(self.SPEAKS, stdout="discarded", stderr="logged", log=log),
             b"", b"", b"before\nerr\n")

    def test_a_failure_names_the_command_and_what_it_said_where_captured(self) -> None:
        failing = ["sh", "-c", "echo why >&2; exit 3"]
        named = "sh -c 'echo why >&2; exit 3' failed (exit status 3)"
        with self.assertRaises(Failure) as caught:
            call(failing, stderr="captured")
        self.assertEqual(str(caught.exception), f"{named}:\nwhy")
        with self.assertRaises(Failure) as caught:
            call(failing, stderr="discarded")
        self.assertEqual(str(caught.exception), named)
        self.assertEqual(call(failing, stderr="discarded", check=False).status, 3)

    @unittest.skipUnless(offline(), "this machine lets no user make a network namespace")
    def test_no_network_reaches_no_interface_but_a_loopback(self) -> None:
        def interfaces(no_network: bool = False) -> list[str]:
            listed = call(["cat", "/proc/net/dev"], stdout="captured", no_network=no_network).output.splitlines()
            return sorted(line.split(":")[0].strip() for line in listed[2:])
        if interfaces() == ["lo"]:
            self.skipTest("this machine has no interface but a loopback")
        self.assertEqual(interfaces(no_network=True), ["lo"])


class Unpacking(unittest.TestCase):
    """tools/tooling/source_tarball.py on tarballs made to reach outside their
    folder, to be larger than a source comes near, or to differ from a
    tree."""

    def setUp(self) -> None:
        self.work = scratch_folder(self)

    def test_refuses_what_would_reach_outside(self) -> None:
        cases = {
            "a name that climbs out": [("file", "top/../outside", "x")],
            "an absolute name": [("file", "/outside", "x")],
            "a name outside the folder": [("file", "top/a", "x"), ("file", "other/b", "x")],
            "a link that points outside": [("link", "top/link", "../../outside")],
            "a link that climbs out through another": [("link", "top/here", "."), ("link", "top/up", "here/..")],
            "a link made through another": [("link", "top/up", "../.."), ("link", "top/up/outside", "x")],
            "a hard link": [("file", "top/a", "x"), ("hardlink", "top/b", "top/a")],
            "a named pipe": [("fifo", "top/pipe", "")],
        }
        for case, members in cases.items():
            with self.subTest(case):
                source = make_tarball(self.work / f"{case}.tar.gz", members)
                into = self.work / case
                into.mkdir()
                with self.assertRaises(Failure):
                    source_tarball.unpack(source, into, "top")
                self.assertFalse(os.path.lexists(self.work / "outside"))

    def test_refuses_more_than_a_source_comes_near(self) -> None:
        cases = {
            "too many members": ("MAX_MEMBERS", 3, [("file", f"top/{n}", "x") for n in range(4)]),
            "too many bytes": ("MAX_BYTES", 1000, [("file", "top/a", "x" * 600), ("file", "top/b", "x" * 600)]),
        }
        for case, (limit, value, members) in cases.items():
            with self.subTest(case), unittest.mock.patch.object(source_tarball, limit, value):
                source = make_tarball(self.work / f"{case}.tar.gz", members)
                into = self.work / case
                into.mkdir()
                with self.assertRaisesRegex(Failure, "no source of this project comes near"):
                    source_tarball.unpack(source, into, "top")
                self.assertEqual(list(into.iterdir()), [])

    def test_unpacks_a_tree_and_sees_what_differs_from_it(self) -> None:
        source = make_tarball(self.work / "good.tar.gz", [
            ("dir", "top", ""), ("exec", "top/tools/run", "#!/bin/sh\n"), ("file", "top/LICENSE", "MIT\n"),
            ("link", "top/LICENSES/MIT.txt", "../LICENSE")])
        tree = source_tarball.unpack(source, self.work, "top")
        self.assertEqual(source_tarball.commit(source), COMMIT)
        self.assertEqual((tree / "tools/run").stat().st_mode & 0o777, 0o755)
        self.assertEqual((tree / "LICENSE").stat().st_mode & 0o777, 0o644)
        self.assertEqual((tree / "LICENSES/MIT.txt").read_text(encoding="utf-8"), "MIT\n")
        self.assertEqual(source_tarball.differences(source, tree, "top"), [])
        (tree / "LICENSE").write_text("GPL\n", encoding="utf-8")
        (tree / "tools/run").chmod(0o644)
        (tree / "LICENSES/MIT.txt").unlink()
        (tree / "LICENSES/MIT.txt").symlink_to("../tools/run")
        self.assertEqual(source_tarball.differences(source, tree, "top"), ["tools/run", "LICENSE", "LICENSES/MIT.txt"])


class Targets(unittest.TestCase):
    """tools/project on a copy of this tree: what install-deps asks of it
    needs nothing but Python, and check-targets fails, naming the place,
    wherever a target's preset and what names it disagree."""

    FILES = ("CMakePresets.json", "README.md", "packaging/windows/README.txt", "packaging/changelog",
             "packaging/makeincrementor.spec", "packaging/makeIncrementor.1.in", "packaging/control",
             "tests/expected-output", "tools/project", "tools/tooling", "cmake")

    def setUp(self) -> None:
        self.tree = scratch_folder(self)
        copy_files(self.FILES, self.tree)

    def project(self, *words: str, **environment: str) -> subprocess.CompletedProcess[str]:
        return subprocess.run([self.tree / "tools" / "project", *words], capture_output=True, text=True,
                              check=False, env={**os.environ, **environment})

    def test_what_install_deps_asks_needs_only_python(self) -> None:
        # python3-debian, which a fresh machine has not, cannot be imported.
        blocked = scratch_folder(self) / "debian"
        blocked.mkdir()
        (blocked / "__init__.py").write_text("raise ImportError('not installed')\n", encoding="utf-8")
        for words, said in ((("needs", "linux-static-armv5"), "g++-arm-linux-gnueabi\nmusl-dev:armel\n"),
                            (("needs", "linux-static-loong64"),
                             "g++-loongarch64-linux-gnu\ndebhelper\nbuild-essential\n"),
                            (("needs", "windows"), "wine32:i386\n"),
                            (("packaging", "release"), "arch:amd64\narch:i386\n"),
                            (("packaging", "windows-x86"), "zip\nwixl\nmsitools\nfaketime\n")):
            with self.subTest(" ".join(words)):
                result = self.project(*words, PYTHONPATH=str(blocked.parent))
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn(said, result.stdout)

    def test_a_windows_compiler_follows_its_c_runtime(self) -> None:
        # As mingw-w64.cmake has it: the Universal C Runtime is the triple
        # that ends in ucrt, built by Debian's one compiler for it.
        for preset, arch, runtime, said in (
                ("windows-x64", "amd64", "", "g++-mingw-w64-x86-64-posix\nwine\nwine64\n"),
                ("windows-x64", "amd64", "ucrt", "g++-mingw-w64-ucrt64\nwine\nwine64\n"),
                # Debian has no compiler for Windows on ARM64: what builds
                # one, and runs its Wine, unpacked beside it, under qemu.
                ("windows-arm64", "arm64", "",
                 "clang-19\nlld-19\nllvm-19\ndpkg-dev\nmake\nqemu-user\n"),
                ("windows-x86", "i386", "ucrt", "")):
            with self.subTest(f"{preset} {runtime}"):
                given = f'"MAKEINCREMENTOR_ARCH": "{arch}" }},\n      "vendor": {{ "makeincrementor/release": ' \
                        '{ "packages": ["zip", "msi"]'
                chosen = given.replace(" },", f', "MAKEINCREMENTOR_C_RUNTIME": "{runtime}" }},', 1)
                self.edit("CMakePresets.json", given, chosen)
                result = self.project("needs", preset)
                self.edit("CMakePresets.json", chosen, given)
                self.assertEqual(result.stdout, said)
                if not said:
                    self.assertIn("for x86_64 alone", result.stderr)

    def test_the_presets_agree_with_every_place_that_names_them(self) -> None:
        result = self.project("check-targets")
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_package_file_names_each_kind_of_file_that_the_presets_list(self) -> None:
        files = {package.kind: package for package in [*targets.release_packages(), project.BUILDINFO,
                                                         project.SBOM]}
        for kind, package in sorted(files.items()):
            with self.subTest(kind):
                result = self.project("package-file", kind, package.arch)
                self.assertEqual((result.returncode, result.stdout), (0, f"{package.file_name}\n"), result.stderr)

    def test_check_targets_names_what_installs_dpkg_architecture_where_it_is_missing(self) -> None:
        # A PATH with dpkg, which every Debian has, and not dpkg-dev's tools.
        bare = scratch_folder(self)
        (bare / "dpkg").symlink_to(shutil.which("dpkg") or "/usr/bin/dpkg")
        result = self.project("check-targets", PATH=str(bare))
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertIn("dpkg-architecture, which is not installed: `sudo apt-get install dpkg-dev`", result.stderr)
        self.assertNotIn("Traceback", result.stderr)

    def edit(self, name: str, old: str, new: str) -> None:
        text = (self.tree / name).read_text(encoding="utf-8")
        self.assertIn(old, text)
        (self.tree / name).write_text(text.replace(old, new, 1), encoding="utf-8")

    def test_each_disagreement_fails_naming_it(self) -> None:
        presets, table = "CMakePresets.json", "cmake/architectures.json"
        cases = {
            "a row whose triple is not its Debian architecture's": (
                table, '"gnu": "aarch64-linux-gnu"', '"gnu": "powerpc-linux-gnu"',
                "the row arm64 gives the triple powerpc-linux-gnu, and Debian's arm64 is aarch64-linux-gnu"),
            "a row with a field that nothing reads": (
                table, '"uname": "s390x"', '"uname": "s390x", "unmae": "s390x"', "the row s390x has fields"),
            "a row whose list is a word": (
                table, '"wine": ["wine", "wine32:i386"]', '"wine": "wine32:i386"',
                "the row i386 gives wine as 'wine32:i386', not as tuple[str, ...]"),
            "a row that names no package that a target makes of it": (
                table, '"pacman": "aarch64", ', "", "the row arm64 names no pkg.tar.zst package"),
            "a target of no architecture": (
                presets, '"MAKEINCREMENTOR_ARCH": "s390x"', '"MAKEINCREMENTOR_ARCH": ""',
                "linux-s390x: a linux-cross target needs MAKEINCREMENTOR_ARCH"),
            "a target of an architecture with no row": (
                presets, '"MAKEINCREMENTOR_ARCH": "armel"', '"MAKEINCREMENTOR_ARCH": "armv9"',
                "linux-armel: its architecture armv9 has no row"),
            "a package that names the architecture that the row gives": (
                presets, '"packages": ["deb"]', '"packages": ["deb:i386"]', "linux-i386: its package deb:i386 names"),
            "a package that its toolchain does not make": (
                presets, '["zip", "msi"]', '["deb", "msi"]', "windows-x86: a mingw-w64 target makes no deb package"),
            "two targets that make one package": (
                presets, '"MAKEINCREMENTOR_ARCH": "i386"', '"MAKEINCREMENTOR_ARCH": "amd64"', "more than one target"),
            "a toolchain file that is no target's toolchain": (
                presets, "cmake/mingw-w64.cmake", "cmake/mingw-w32.cmake", "cmake/mingw-w32.cmake is no toolchain"),
            "a toolchain file that asks for other facts": (
                "cmake/linux-musl.cmake", "OPTIONAL MAKEINCREMENTOR_MUSL_ROOT)", ")",
                "cmake/linux-musl.cmake asks for REQUIRED MAKEINCREMENTOR_ARCH OPTIONAL , and"),
            "a toolchain file that reads a field that no row has": (
                "cmake/linux-cross.cmake", "makeincrementor_architecture(gnu uname qemu)",
                "makeincrementor_architecture(gnu unmae qemu)", "cmake/linux-cross.cmake reads the field unmae"),
            "a README that names an Arch Linux package of another release": (
                "README.md", "-1-$(uname -m).pkg.tar.zst", "-2-$(uname -m).pkg.tar.zst",
                "names an Arch Linux package of the release 2"),
            "a README whose list lacks a package": (
                "README.md", "`ppc64le`, `s390x`, `loongarch64` and `armv5`,", "`ppc64le`, `s390x` and `armv5`,",
                "its list of the tar.gz packages names"),
            "a Windows README.txt that names another zip": (
                "packaging/windows/README.txt", "-win32.zip", "-win16.zip",
                "names the zip packages win-arm64 win16 win64"),
            "a Windows README.txt that names no installer": (
                "packaging/windows/README.txt", "-win64.msi", "-win64.zip", "names the msi packages win-arm64 win32,"),
            "a README that shows another output": (
                "README.md", "13\n15\n15\n```", "13\n15\n13\n```",
                "README.md does not show what tests/expected-output holds"),
            "a manual page whose example shows another output": (
                "packaging/makeIncrementor.1.in", "\\fBmakeIncrementor\\fP\n13", "\\fBmakeIncrementor\\fP\n14",
                "packaging/makeIncrementor.1.in does not show what tests/expected-output holds"),
            "a .deb's description that says another output": (
                "packaging/control", "13, 15 and 15", "13, 15 and 13",
                "packaging/control does not show what tests/expected-output holds"),
            "an expected output that the documents do not show": (
                "tests/expected-output", "13\n", "14\n", "packaging/windows/README.txt does not show what"),
        }
        for case, (name, old, new, said) in cases.items():
            with self.subTest(case):
                original = (self.tree / name).read_text(encoding="utf-8")
                self.edit(name, old, new)
                result = self.project("check-targets")
                (self.tree / name).write_text(original, encoding="utf-8")
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(said, result.stderr)


class Modules(unittest.TestCase):
    """The tooling's modules are run by the entry points of tools/ alone."""

    def test_no_module_is_executable(self) -> None:
        executable = sorted(str(path.relative_to(ROOT)) for path in (ROOT / "tools" / "tooling").rglob("*.py")
                            if path.stat().st_mode & 0o111)
        self.assertEqual(executable, [], "a module of the tooling is run by an entry point of tools/, not as "
                         "a program: `chmod a-x` it")


# The checks read the programs with binaries.py, which needs pyelftools.
HAS_PYELFTOOLS = importlib.util.find_spec("elftools") is not None

# What Debian 13's x86_64-w64-mingw32ucrt-g++ links the program with.
UCRT_PROGRAM_IMPORTS = ["KERNEL32.dll"] + [f"api-ms-win-crt-{area}-l1-1-0.dll" for area in (
    "convert", "environment", "filesystem", "heap", "locale", "math", "private", "runtime", "stdio", "string",
    "time")]


@unittest.skipUnless(HAS_PYELFTOOLS, "python3-pyelftools is not installed")
class InstallManifest(unittest.TestCase):
    """The packages take their paths from the manifest that CMake's install
    writes, so a manifest that puts a file beyond the prefix, or that has no
    program or two, stops the release."""

    UNIX = ("/usr/bin/makeIncrementor", "/usr/share/man/man1/makeIncrementor.1.gz",
            "/usr/share/doc/makeincrementor/copyright", "/usr/share/doc/makeincrementor/THIRD-PARTY-NOTICES",
            "/usr/share/doc/makeincrementor/changelog.gz")

    def manifest(self, lines: Sequence[str], end: str = "") -> Path:
        path = scratch_folder(self) / "install_manifest.txt"
        path.write_text("\n".join(lines) + end, encoding="utf-8")
        return path

    def test_each_file_has_its_role(self) -> None:
        doc = PurePosixPath("share/doc/makeincrementor")
        for end in ("", "\n"):
            with self.subTest(end=end):
                files = read_manifest(self.manifest(self.UNIX, end), "/usr")
                self.assertEqual(files.program, PurePosixPath("bin/makeIncrementor"))
                self.assertEqual(files.manual, PurePosixPath("share/man/man1/makeIncrementor.1.gz"))
                self.assertEqual((files.licences, files.notices, files.documents),
                                 ((doc / "copyright",), doc / "THIRD-PARTY-NOTICES", (doc / "changelog.gz",)))
                self.assertEqual(len(files.files), len(self.UNIX))
        windows = read_manifest(self.manifest(["/w/makeIncrementor.exe", "/w/LICENSE.txt", "/w/README.txt"]), "/w")
        self.assertEqual((windows.program, windows.manual, windows.licences, windows.notices, windows.documents),
                         (PurePosixPath("makeIncrementor.exe"), None, (PurePosixPath("LICENSE.txt"),), None,
                          (PurePosixPath("README.txt"),)))

    def test_a_wrong_manifest_stops_the_release(self) -> None:
        cases = {
            "a file beyond the prefix": [*self.UNIX, "/etc/makeIncrementor.conf"],
            "a way up out of the prefix": [*self.UNIX, "/usr/../etc/copyright"],
            "the prefix itself": [*self.UNIX, "/usr"],
            "an empty line": [*self.UNIX[:2], "", *self.UNIX[2:]],
            "a prefix that only starts the same": [*self.UNIX, "/usrx/README"],
            "no program": self.UNIX[1:],
            "two programs": [*self.UNIX, "/usr/sbin/makeIncrementor"],
            "two manual pages": [*self.UNIX, "/usr/share/man/man8/makeIncrementor.8.gz"],
        }
        for case, lines in cases.items():
            with self.subTest(case), self.assertRaises(Failure):
                read_manifest(self.manifest(lines), "/usr")


class ReleaseRequirements(unittest.TestCase):
    """tools/release, on a copy of this tree, where Python finds none of
    Debian's libraries: it says what to install, and imports no writer that
    needs one before it has."""

    def test_says_what_to_install_before_a_writer_needs_it(self) -> None:
        tree = scratch_folder(self)
        copy_files(("CMakePresets.json", "cmake", "packaging", "tools/release", "tools/tooling"), tree)
        hiding = scratch_folder(self)
        (hiding / "sitecustomize.py").write_text(
            "import sys\nsys.path[:] = [path for path in sys.path if not path.endswith('-packages')]\n",
            encoding="utf-8")
        preset = next(target.preset for target in targets.targets() if target.packages[0].kind == "deb")
        result = subprocess.run([tree / "tools" / "release", "--target", preset], stdin=subprocess.DEVNULL,
                                capture_output=True, text=True, check=False, timeout=60,
                                env={**os.environ, "PYTHONPATH": str(hiding)})
        number, suite = project.RELEASE_DEBIAN
        said = ("release: the release needs what is not installed: " if project.codename() == suite
                else f"release: the release is made on Debian {number}")
        self.assertEqual((result.returncode, result.stderr[:len(said)]), (1, said), result.stderr)
        if project.codename() == suite:
            self.assertIn("python3-debian, python3-pyelftools. ", result.stderr)
        self.assertFalse((tree / "build").exists())


class WindowsImports(unittest.TestCase):
    """What the check of a zip lets its program import, by the C runtime of
    its target: a DLL that the program would need beside it, or the other C
    runtime, is refused."""

    def test_imports_by_c_runtime(self) -> None:
        from ..check.zip import import_problem  # pylint: disable=import-outside-toplevel
        cases = {
            "msvcrt.dll's program": (False, ["msvcrt.dll", "KERNEL32.dll"], True),
            "msvcrt.dll's program that needs winpthreads": (
                False, ["KERNEL32.dll", "msvcrt.dll", "libwinpthread-1.dll"], False),
            "msvcrt.dll's program linked with the UCRT": (False, UCRT_PROGRAM_IMPORTS, False),
            "the UCRT's program": (True, UCRT_PROGRAM_IMPORTS, True),
            "the UCRT's program linked with msvcrt.dll": (True, ["KERNEL32.dll", "msvcrt.dll"], False),
            "the UCRT's program that also links msvcrt.dll": (True, [*UCRT_PROGRAM_IMPORTS, "msvcrt.dll"], False),
            "the UCRT's program that needs the C++ library": (
                True, [*UCRT_PROGRAM_IMPORTS, "libstdc++-6.dll"], False),
            "the UCRT's program without its start-up": (
                True, ["KERNEL32.dll", "api-ms-win-crt-stdio-l1-1-0.dll"], False),
            "the UCRT's program without KERNEL32.dll": (True, UCRT_PROGRAM_IMPORTS[1:], False),
        }
        for case, (ucrt, imports, accepted) in cases.items():
            with self.subTest(case):
                problem = import_problem(ucrt, imports)
                self.assertEqual(problem is None, accepted, problem)
                if problem:
                    self.assertIn(" ".join(sorted(imports)), problem)


@unittest.skipUnless(HAS_PYELFTOOLS, "python3-pyelftools is not installed")
class Hardening(unittest.TestCase):
    """The hardening check holds a program to its target's row, of this
    machine's /bin/true: a program of another processor than the row's, or
    a row whose code no check knows, is refused."""

    def test_a_program_is_held_to_its_targets_row(self) -> None:
        from ..check import hardening  # pylint: disable=import-outside-toplevel
        program = binaries.elf(os.path.realpath("/bin/true"))
        here = targets.target("linux-static")
        assert here.architecture is not None
        unknown = dataclasses.replace(here, architecture=dataclasses.replace(here.architecture, code="shadow-stack"))
        cases = {
            "its own processor's row": (here, None),
            "another processor's row": (targets.target("linux-arm64"),
                                        "a program for EM_X86_64, and linux-arm64's row arm64 is EM_AARCH64"),
            "a row whose code no check knows": (unknown, "its code, one of endbr64"),
        }
        for case, (target, said) in cases.items():
            with self.subTest(case):
                if said is None:
                    found = hardening.processor(target, program)
                    self.assertIs(found.code, hardening.CODES["endbr64"])
                    continue
                with self.assertRaises(Failure) as caught:
                    hardening.processor(target, program)
                self.assertIn(said, str(caught.exception))


class Installer(unittest.TestCase):
    """The WiX source of a Windows installer, as release/msi.py fills in the
    template: what Windows Installer knows a version by."""

    WIX = "{http://schemas.microsoft.com/wix/2006/wi}"

    def test_versions_that_windows_installer_takes(self) -> None:
        for version, taken in (("1.0.0", True), ("255.255.65535.65535", True), ("1.0.0-1", False),
                               ("1.0~rc1", False), ("256.0", False), ("1.0.65536", False), ("1.2.3.4.5", False)):
            with self.subTest(version):
                if taken:
                    self.assertEqual(msi.product_version(version), version)
                else:
                    with self.assertRaises(Failure):
                        msi.product_version(version)

    def test_each_file_installed_with_the_same_component_in_every_version(self) -> None:
        folder = scratch_folder(self)
        names = (msi.PROGRAM_FILE, "LICENSE.txt", "THIRD-PARTY-NOTICES.txt")
        for name in names:
            (folder / name).write_bytes(b"x")
        chosen = msi.platform(targets.target("windows-x64"))
        products = {}
        components = {}
        for version in ("1.0.0", "1.1.0"):
            text = msi.source(folder, version, chosen)
            self.assertNotIn("@", text)
            product = ElementTree.fromstring(text.encode()).find(f"{self.WIX}Product")
            assert product is not None
            self.assertEqual(product.get("Version"), version)
            self.assertEqual(product.get("UpgradeCode"), msi.braced(project.UPGRADE_CODE))
            products[version] = product.get("Id")
            components[version] = {element.get("Guid") for element in product.iter(f"{self.WIX}Component")}
            self.assertEqual({element.get("Win64") for element in product.iter(f"{self.WIX}Component")}, {"yes"})
            self.assertEqual(sorted(element.get("Source") for element in product.iter(f"{self.WIX}File")),
                             sorted(str(folder / name) for name in names))
            self.assertEqual({element.get("Id") for element in product.iter(f"{self.WIX}ComponentRef")},
                             {element.get("Id") for element in product.iter(f"{self.WIX}Component")})
        self.assertNotEqual(products["1.0.0"], products["1.1.0"])
        self.assertEqual(components["1.0.0"], components["1.1.0"])
        self.assertEqual(len(components["1.0.0"]), len(names))
        (folder / msi.PROGRAM_FILE).unlink()
        with self.assertRaises(Failure):
            msi.source(folder, "1.0.0", chosen)

    def test_the_check_writes_its_files_through_no_link(self) -> None:
        """The files that the installer's check hands to Wine are written
        new into its scratch folder: a link put in their place beforehand,
        to a file of this user's, is refused and the file stays as it was.
        Only the home folder goes to the user that Wine runs as."""
        work = scratch_folder(self)
        outside = work / "outside"
        outside.write_text("this user's own\n", encoding="utf-8")
        outside.chmod(0o600)
        source = work / "a.msi"
        source.write_bytes(b"an installer")
        for planted in ("a.msi", check_msi.WINE_SH.name):
            with self.subTest(planted):
                scratch = Path(tempfile.mkdtemp(dir=work))
                (scratch / planted).symlink_to(outside)
                with self.assertRaises(Failure):
                    check_msi.hand_over(scratch, {check_msi.WINE_SH.name: check_msi.WINE_SH, "a.msi": source})
                self.assertEqual(outside.read_text(encoding="utf-8"), "this user's own\n")
                self.assertEqual(stat.S_IMODE(outside.stat().st_mode), 0o600)
        scratch = Path(tempfile.mkdtemp(dir=work))
        home = check_msi.hand_over(scratch, {"a.msi": source})
        self.assertEqual((scratch / "a.msi").read_bytes(), b"an installer")
        owners = {path.name: path.stat().st_uid for path in (scratch, scratch / "a.msi", home)}
        self.assertEqual(owners, {scratch.name: os.geteuid(), "a.msi": os.geteuid(),
                                  "home": pwd.getpwnam("nobody").pw_uid if os.geteuid() == 0 else os.geteuid()})


@unittest.skipUnless(all(shutil.which(tool) for tool in ("wixl", "msibuild", "msiinfo", "faketime")),
                     "needs msitools, wixl and faketime (tools/install-deps release)")
class CheckInstaller(unittest.TestCase):
    """check/msi.py's check of an installer's tables, on installers that
    release/msi.py builds for a 64-bit program, each case with one fault put
    into the writer: the check finds it, for what it expects is not the
    writer's."""

    VERSION = "1.2.3"

    def setUp(self) -> None:
        self.work = scratch_folder(self)
        self.files = self.work / "files"
        self.files.mkdir()
        for name in (msi.PROGRAM_FILE, "LICENSE.txt"):
            (self.files / name).write_bytes(b"x")
        # The program's header, which the check reads with pefile.
        self.machine = "IMAGE_FILE_MACHINE_AMD64"
        machine = unittest.mock.patch.object(binaries, "Pe", lambda path: unittest.mock.Mock(machine=self.machine))
        machine.start()
        self.addCleanup(machine.stop)

    def checked(self, platform: str = "AMD64") -> None:
        built = self.work / "a.msi"
        built.unlink(missing_ok=True)
        windows = {"AMD64": "windows-x64", "x86": "windows-x86", "ARM64": "windows-arm64"}[platform]
        msi.build(Release(self.work, 1700000000, COMMIT, COMMIT), self.files, self.VERSION,
                  msi.platform(targets.target(windows)), built)
        check_msi.check_tables(built, self.files / msi.PROGRAM_FILE, self.VERSION)

    def test_the_writers_installer_passes(self) -> None:
        self.checked()

    def test_an_arm64_installer_is_wixls_for_x64_with_arm64s_template_and_product(self) -> None:
        # wixl builds no installer for arm64: the writer builds x64's and
        # writes ARM64's Template over it.
        self.machine = "IMAGE_FILE_MACHINE_ARM64"
        self.checked("ARM64")
        with self.subTest("x64's installer of an ARM64 program"), self.assertRaises(Failure) as caught:
            self.checked("AMD64")
        self.assertIn("is for x64;1033, and its program for Arm64;1033", str(caught.exception))

        def product_code(version: str, chosen: msi.Platform) -> uuid.UUID:
            return uuid.uuid5(project.UPGRADE_CODE, f"product {version} {chosen.wixl}")

        with (self.subTest("x64's product code"), unittest.mock.patch.object(msi, "product_code", product_code),
              self.assertRaises(Failure) as caught):
            self.checked("ARM64")
        self.assertIn("ProductCode", str(caught.exception))

    def test_each_fault_of_the_writer_fails(self) -> None:
        def product_code(version: str, chosen: msi.Platform) -> uuid.UUID:
            del chosen
            return uuid.uuid5(project.UPGRADE_CODE, f"product {version}")

        def case(name: str, fault: contextlib.AbstractContextManager[object], platform: str, said: str) -> None:
            """What the check says of the installer that the writer builds
            for a platform with a fault."""
            with self.subTest(name):
                with fault, self.assertRaises(Failure) as caught:
                    self.checked(platform)
                self.assertIn(said, str(caught.exception))

        case("a product code of the version alone", unittest.mock.patch.object(msi, "product_code", product_code),
             "AMD64", "ProductCode")
        case("a 32-bit installer of a 64-bit program", contextlib.nullcontext(), "x86", "is for Intel;1033")
        case("a PATH that stays once it is uninstalled",
             unittest.mock.patch.object(msi, "PATH_ROW", ("PATH", "=PATH", "[~];[INSTALLDIR]", "Program")),
             "AMD64", "Environment table")
        case("the PATH written before the files",
             unittest.mock.patch.object(msi, "ENVIRONMENT_ACTIONS", (("RemoveEnvironmentStrings", "3300"),
                                                                     ("WriteEnvironmentStrings", "3900"))),
             "AMD64", "InstallExecuteSequence")


# Stands for dpkg, apt and their tools: writes down that it was asked, and
# fails, but for the machine's architecture, which install-deps asks first.
FAKE_APT = """#!/bin/sh
[ "$(basename "$0") $*" != "dpkg --print-architecture" ] || { echo amd64; exit 0; }
[ "$(basename "$0")" != apt-config ] || exit 0
touch "$ASKED"
exit 1
"""


class ExactVersions(unittest.TestCase):
    """tools/install-deps --exact, with stand-ins for dpkg and apt: a version
    that is not of one package of one architecture is refused, and shown
    escaped, before apt is asked anything."""

    def test_refuses_what_is_not_one_package_in_one_version(self) -> None:
        work = scratch_folder(self)
        (work / "bin").mkdir()
        for tool in ("dpkg", "dpkg-query", "dpkg-deb", "apt-config", "apt-get", "apt-cache", "apt-mark"):
            (work / "bin" / tool).write_text(FAKE_APT, encoding="utf-8")
            (work / "bin" / tool).chmod(0o755)
        asked = work / "asked"
        environment = {**os.environ, "PATH": f"{work / 'bin'}:{os.environ['PATH']}", "ASKED": str(asked)}

        def install(word: str) -> subprocess.CompletedProcess[str]:
            return subprocess.run([ROOT / "tools" / "install-deps", "--exact", "program", word], env=environment,
                                  stdin=subprocess.DEVNULL, capture_output=True, text=True, check=False, timeout=60)

        cases = {
            # case: the word
            "an architecture wildcard": "libc6:linux-any=2.41-12",
            "any architecture": "libc6:any=2.41-12",
            "the native architecture by its alias": "libc6:native=2.41-12",
            "an option of apt's": "--allow-unauthenticated=1",
            "a version and a command": "hello=1; touch marker",
            "two lines": "libc6=2.41-12\nsl=5.02-1",
            "an escape in the name": "libc6\x1b[2J=2.41-12",
        }
        for case, word in cases.items():
            with self.subTest(case):
                result = install(word)
                self.assertEqual(result.returncode, 2, result.stdout + result.stderr)
                self.assertIn(f"install-deps: {shown(word)} is not PACKAGE=VERSION", result.stderr)
                self.assertNotIn("\x1b", result.stdout + result.stderr)
                self.assertFalse(asked.exists(), "apt was asked")
        # One of its form goes on to apt.
        install("libc6:amd64=2.41-12")
        self.assertTrue(asked.exists())


# Stands for tools/in-fresh-debian in a fixture's tree: writes down how it
# was run, and "makes" the release by copying the folder that $MADE names to
# its --into; where $TOUCH names a file, it dates it now, as a file changed
# while the release is made would be.
FAKE_IN_FRESH_DEBIAN = """#!/usr/bin/python3
import json, os, shutil, sys
arguments = sys.argv[1:]
with open(os.environ["RAN"], "w") as ran:
    json.dump(arguments, ran)
shutil.copytree(os.environ["MADE"], arguments[arguments.index("--into") + 1])
if os.environ.get("TOUCH"):
    os.utime(os.environ["TOUCH"])
"""

# What a hostile tarball's code does when it runs: it leaves a marker.
MARKER_SCRIPT = "#!/bin/sh\ntouch \"$MARKER\"\necho 'verify-release: every file matches'\n"


class VerifyRelease(unittest.TestCase):
    """tools/verify-release, run from a fixture's trusted tree (a clone
    of this tree's tools and packaging files, with a stand-in for
    tools/in-fresh-debian), on downloads of its release, genuine and
    hostile."""

    TREE_FILES = ("tools/verify-release", "CMakePresets.json", "cmake/architectures.json",
                  "packaging/changelog", "packaging/makeincrementor.spec", "tools/tooling")

    def setUp(self) -> None:
        self.work = scratch_folder(self)
        self.tree = self.work / "tree"
        copy_files(self.TREE_FILES, self.tree)
        (self.tree / "tools" / "in-fresh-debian").write_text(FAKE_IN_FRESH_DEBIAN, encoding="utf-8")
        (self.tree / "tools" / "in-fresh-debian").chmod(0o755)
        git = ["git", "-C", str(self.tree), "-c", "user.name=test", "-c", "user.email=test@localhost"]
        subprocess.run([*git[:3], "init", "-q"], check=True)
        subprocess.run([*git, "add", "."], check=True)
        subprocess.run([*git, "commit", "-q", "-m", "fixture"], check=True)
        self.commit = subprocess.run([*git, "rev-parse", "HEAD"], capture_output=True, text=True,
                                     check=True).stdout.strip()
        self.version = project.project_version()
        self.names = sorted({dataclasses.replace(package, version=self.version).file_name
                             for package in targets.release_packages()})
        self.source = project.Package("source", "-", self.version).file_name
        self.buildinfo = project.Package("buildinfo", "-", self.version).file_name
        self.sbom = project.Package("sbom", "-", self.version).file_name
        self.deb = next(name for name in self.names if name.endswith("_amd64.deb"))
        # Every message that names the folder shows this name escaped.
        self.download = self.work / "download\x1b[2J"
        self.download.mkdir()
        source_tarball.make(self.tree, self.commit, self.source.removesuffix(".tar.gz"), self.download / self.source)
        contents = {name: f"the package {name}\n".encode() for name in self.names if name != self.source}
        contents[self.source] = (self.download / self.source).read_bytes()
        self.contents = contents
        self.write_release(self.download, contents, {self.deb, self.source})
        self.made = self.work / "made"
        self.made.mkdir()
        self.write_release(self.made, contents, set())
        self.marker = self.work / "marker"
        self.ran = self.work / "ran"

    def write_release(self, folder: Path, contents: dict[str, bytes], files: set[str],
                      installed: str = "dpkg (= 1.22.21),\n liblzma5:amd64 (= 5.8.1-1)") -> None:
        """SHA256SUMS, the buildinfo and the SBOM of a release of these
        contents, and those of its files that are named."""
        sums = {name: hashlib.sha256(content).hexdigest() for name, content in contents.items()}
        (folder / checksums.NAME).write_text("".join(f"{sums[name]}  {name}\n" for name in sorted(sums)),
                                           encoding="utf-8")
        listed = "".join(f"\n {sums[name]} {len(contents[name])} {name}" for name in sorted(sums))
        (folder / self.buildinfo).write_text(
            f"Format: 1.0\nSource: {project.NAME}\nVersion: {self.version}\nCommit: {self.commit}\n"
            f"Checksums-Sha256:{listed}\nBuild-Origin: Debian\nBuild-Release: 13.8 (trixie)\n"
            f"Build-Architecture: amd64\nInstalled-Build-Depends:\n {installed}\n"
            'Environment:\n SOURCE_DATE_EPOCH="1700000000"\n', encoding="utf-8")
        (folder / self.sbom).write_text('{"bomFormat": "CycloneDX"}\n', encoding="utf-8")
        for name in files:
            if name != self.source or folder != self.download:
                (folder / name).write_bytes(contents[name])

    def edit(self, name: str, old: str, new: str, folder: Path | None = None) -> None:
        path = (folder or self.download) / name
        text = path.read_text(encoding="utf-8")
        self.assertIn(old, text)
        path.write_text(text.replace(old, new), encoding="utf-8")

    def forge(self, change: Callable[[Path], object]) -> None:
        """The download's source tarball made again with a change to the
        tree, with the genuine commit in its header, and SHA256SUMS and the
        buildinfo made to agree with it."""
        forged = self.work / "forged"
        shutil.copytree(self.tree, forged)
        change(forged)
        git = ["git", "-C", str(forged), "-c", "user.name=test", "-c", "user.email=test@localhost"]
        subprocess.run([*git, "commit", "-q", "-a", "-m", "forged"], check=True)
        top = self.source.removesuffix(".tar.gz")
        tar = subprocess.run([*git, "archive", "--format=tar", f"--prefix={top}/", "HEAD"], capture_output=True,
                             check=True).stdout
        # The header's commit is the genuine one.
        tar = tar.replace(subprocess.run([*git, "rev-parse", "HEAD"], capture_output=True, text=True,
                                         check=True).stdout.strip().encode(), self.commit.encode())
        (self.download / self.source).write_bytes(gzip.compress(tar, mtime=0))
        digest = hashlib.sha256((self.download / self.source).read_bytes()).hexdigest()
        size = (self.download / self.source).stat().st_size
        genuine = hashlib.sha256(self.genuine_source()).hexdigest()
        self.edit(checksums.NAME, f"{genuine}  {self.source}", f"{digest}  {self.source}")
        self.edit(self.buildinfo, f" {genuine} ", f" {digest} ")
        self.edit(self.buildinfo, f" {digest} {len(self.genuine_source())} ", f" {digest} {size} ")

    def genuine_source(self) -> bytes:
        path = self.work / "genuine.tar.gz"
        if not path.exists():
            source_tarball.make(self.tree, self.commit, self.source.removesuffix(".tar.gz"), path)
        return path.read_bytes()

    def verify(self, tree: Path | None = None, options: Sequence[str] = (),
               **environment: str) -> subprocess.CompletedProcess[str]:
        """Runs verify-release from a tree on the download, and checks that
        it left the download as it was and showed nothing unescaped."""
        before = {path: path.read_bytes() for path in self.download.rglob("*")
                  if path.is_file() and not path.is_symlink()}
        scratch = self.work / "tmp"
        scratch.mkdir(exist_ok=True)
        result = subprocess.run(
            [(tree or self.tree) / "tools" / "verify-release", *options, self.download], capture_output=True,
            text=True, env={**os.environ, "TMPDIR": str(scratch), "MADE": str(self.made), "RAN": str(self.ran),
                            "MARKER": str(self.marker), **environment}, check=False, timeout=60)
        self.assertFalse(self.marker.exists(), "code of the download ran")
        after = {path: path.read_bytes() for path in self.download.rglob("*")
                 if path.is_file() and not path.is_symlink()}
        self.assertEqual(before, after, "the check changed the download")
        self.assertNotIn("\x1b", result.stdout + result.stderr)
        if tree is None:
            changed = subprocess.run(["git", "-C", str(self.tree), "status", "--porcelain", "--ignored"],
                                     capture_output=True, text=True, check=True).stdout
            self.assertEqual(changed, "", "the check wrote into the tree it trusts")
        kept = list(scratch.iterdir())
        self.assertLessEqual(len(kept), 1 if result.returncode else 0, kept)
        return result

    def test_a_genuine_partial_download_matches(self) -> None:
        (self.download / "notes.txt").write_text("mine\n", encoding="utf-8")
        result = self.verify()
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(result.stdout.splitlines()[-1], f"verify-release: vouches for 2 files, each what "
                         f"{self.commit} makes: {self.source} {self.deb}")
        self.assertIn("ignored: notes.txt", result.stdout)
        self.assertIn(f"not compared  {self.sbom}", result.stdout)
        arguments = json.loads(self.ran.read_text(encoding="utf-8"))
        self.assertEqual(arguments[arguments.index("--suite") + 1], project.RELEASE_DEBIAN[1])
        prepare = arguments[arguments.index("--prepare") + 1]
        self.assertEqual("tools/install-deps --exact release-test --made-by release dpkg=1.22.21 "
                         "liblzma5:amd64=5.8.1-1", prepare)
        self.assertIn("SOURCE_DATE_EPOCH=1700000000 tools/release --source", arguments[-2])
        self.assertEqual(arguments[arguments.index("--user") + 1], "builder")

    def test_makes_the_targets_of_the_files_downloaded(self) -> None:
        static = [target.preset for target in targets.targets() if target.toolchain == "linux-musl"]
        every = [target.preset for target in targets.targets()]

        def file_of(kind: str, arch: str) -> str:
            return dataclasses.replace(Package(kind, arch), version=self.version).file_name

        cases: dict[str, tuple[set[str], tuple[str, ...], list[str] | None]] = {
            # case: (the packages downloaded, the options, the targets made; None for none)
            "a .deb": ({self.deb}, (), ["test"]),
            "a static tarball": ({file_of("tar.gz", "x86_64")}, (), ["linux-static"]),
            "the OCI archive, which every static target makes": ({file_of("oci", "amd64")}, (), static),
            "a zip and a .deb of another architecture": (
                {file_of("zip", "win32"), file_of("deb", "arm64")}, (), ["linux-arm64", "windows-x86"]),
            "the source tarball alone": (set(), (), None),
            "every file": (set(self.names), (), every),
            "a .deb, with --all": ({self.deb}, ("--all",), every),
        }
        for case, (files, options, made) in cases.items():
            with self.subTest(case):
                self.restore_download(files)
                result = self.verify(None, options)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                if made is None:
                    self.assertFalse(self.ran.exists(), "a release was made of no package")
                    self.assertIn(f"vouches for 1 files, each what {self.commit} makes: {self.source}",
                                  result.stdout)
                    continue
                arguments = json.loads(self.ran.read_text(encoding="utf-8"))
                command = arguments[-2].split()
                chosen = [command[index + 1] for index, word in enumerate(command) if word == "--target"]
                prepare = arguments[arguments.index("--prepare") + 1]
                if made == every:
                    self.assertEqual(chosen, [])
                    self.assertTrue(prepare.startswith("tools/install-deps --exact release dpkg="), prepare)
                    self.assertIn(f"matches  {self.sbom} (byte for byte", result.stdout)
                else:
                    self.assertEqual(chosen, made)
                    self.assertTrue(prepare.startswith("tools/install-deps --exact " + " ".join(
                        f"release-{preset}" for preset in made) + " --made-by release dpkg="), prepare)
                for name in files | {self.source}:
                    self.assertIn(f"  matches  {name}\n", result.stdout)

    def test_builds_again_the_sources_that_the_release_built_in_their_versions(self) -> None:
        # The toolchain's LLVM is the installed clang's own source, which
        # install-deps installs in the buildinfo's version.
        self.edit(self.buildinfo, "Environment:", "Built-Source-Depends:\n llvm-toolchain-19:arm64 (= 1:19.1.7-3),"
                  "\n mingw-w64:arm64 (= 12.0.0-5),\n musl:loong64 (= 1.2.5-3.1~deb13u1)\nEnvironment:")
        result = self.verify()
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        command = json.loads(self.ran.read_text(encoding="utf-8"))[-2]
        self.assertTrue(command.startswith("MAKEINCREMENTOR_MINGW_W64_VERSION=12.0.0-5 "
                                           "MAKEINCREMENTOR_MUSL_VERSION='1.2.5-3.1~deb13u1' SOURCE_DATE_EPOCH="),
                        command)

    def test_a_release_of_some_targets_is_made_of_those_alone(self) -> None:
        # A release made with --target test: its SHA256SUMS lists the .deb
        # and the source; every file of it downloaded, or --all, makes that
        # target alone, and nothing is said to differ.
        some = {name: self.contents[name] for name in (self.deb, self.source)}
        for options in ((), ("--all",)):
            with self.subTest(options=options):
                for folder in (self.download, self.made):
                    for path in folder.iterdir():
                        path.unlink()
                (self.download / self.source).write_bytes(self.genuine_source())
                self.write_release(self.download, some, set(some))
                self.write_release(self.made, some, set(some))
                (self.made / self.sbom).unlink()
                result = self.verify(None, options)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                command = json.loads(self.ran.read_text(encoding="utf-8"))[-2].split()
                self.assertEqual([command[index + 1] for index, word in enumerate(command) if word == "--target"],
                                 ["test"])
                self.assertNotIn("DIFFERS", result.stdout)
                self.assertIn(f"vouches for 2 files, each what {self.commit} makes: {self.source} {self.deb}",
                              result.stdout)

    def test_from_the_tree_of_a_checked_source_tarball(self) -> None:
        unpacked = self.work / "unpacked"
        unpacked.mkdir()
        tree = source_tarball.unpack(self.download / self.source, unpacked, self.source.removesuffix(".tar.gz"))
        result = self.verify(tree)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn(f"this tree: that of {self.source}", result.stdout)
        # A SHA256SUMS and a buildinfo that list another source tarball.
        genuine = hashlib.sha256(self.genuine_source()).hexdigest()
        self.edit(checksums.NAME, f"{genuine}  {self.source}", f"{'0' * 64}  {self.source}")
        self.edit(self.buildinfo, f" {genuine} ", f" {'0' * 64} ")
        result = self.verify(tree)
        self.assertEqual(result.returncode, 1)
        self.assertIn(f"{self.source} is not as SHA256SUMS lists it", result.stderr)
        self.restore_download()
        with (tree / "tools" / "tooling" / "project.py").open("a", encoding="utf-8") as file:
            file.write("# changed\n")
        result = self.verify(tree)
        self.assertEqual(result.returncode, 1)
        self.assertIn("is not the tree of", result.stderr)

    def test_a_hostile_download_runs_nothing_and_is_refused(self) -> None:
        other = self.source.replace(self.version, "9.9.9")

        def another_version() -> None:
            """The version that the buildinfo names, with a source tarball of
            that version whose code would run."""
            self.edit(self.buildinfo, f"Version: {self.version}", "Version: 9.9.9")
            make_tarball(self.download / other, [
                ("exec", f"{other.removesuffix('.tar.gz')}/tools/install-deps", MARKER_SCRIPT),
                ("exec", f"{other.removesuffix('.tar.gz')}/tools/verify-release", MARKER_SCRIPT)])

        def forged_source() -> None:
            self.forge(lambda tree: (tree / "tools" / "tooling" / "project.py").write_text(
                (tree / "tools" / "tooling" / "project.py").read_text(encoding="utf-8") + "BACKDOOR = True\n",
                encoding="utf-8"))

        def a_package_changed() -> None:
            content = (self.download / self.deb).read_bytes()
            (self.download / self.deb).write_bytes(content[:-1] + b"!")

        def a_package_larger_than_its_size() -> None:
            with (self.download / self.deb).open("ab") as file:
                file.write(b"\0")

        def a_fifo() -> None:
            (self.download / self.deb).unlink()
            os.mkfifo(self.download / self.deb)

        def a_device() -> None:
            (self.download / self.deb).unlink()
            try:
                os.mknod(self.download / self.deb, 0o600 | stat.S_IFCHR, os.makedev(1, 3))
            except PermissionError:
                self.skipTest("this user may make no device")

        def sums_a_fifo() -> None:
            (self.download / checksums.NAME).unlink()
            os.mkfifo(self.download / checksums.NAME)

        def a_file_of_another_release() -> None:
            (self.download / self.deb.replace(self.version, "9.9.9")).write_bytes(b"another\n")

        def a_link_to_elsewhere() -> None:
            (self.download / self.deb).unlink()
            (self.download / self.deb).symlink_to("/etc/passwd")

        def a_folder_that_does_not_list() -> None:
            if os.geteuid() == 0:
                self.skipTest("root lists any folder")
            self.download.chmod(0o300)

        sums = checksums.NAME
        cases: dict[str, tuple[Callable[[], object], str]] = {
            # case: (the change to the download, what the check says, where)
            "a buildinfo and a source tarball of another version": (
                another_version, "Version is 9.9.9, and this tree's is"),
            "a source tarball that is not the commit's": (
                forged_source, f"DIFFERS  {self.source}: SHA256SUMS lists another source tarball than git archive "
                f"makes of {self.commit}; these of its files differ from the commit's: tools/tooling/project.py"),
            "a downloaded package that is not as SHA256SUMS lists it": (a_package_changed, "is not as SHA256SUMS"),
            "a downloaded package larger than the buildinfo says": (
                a_package_larger_than_its_size, f"{self.deb} is larger than the {len(self.contents[self.deb])} "
                "bytes that the buildinfo gives for it"),
            "a downloaded package that is a link": (a_link_to_elsewhere, f"{self.deb} is no plain file"),
            "a downloaded package that is a FIFO": (a_fifo, f"{self.deb} is no plain file"),
            "a downloaded package that is a device": (a_device, f"{self.deb} is no plain file"),
            "a file of another release beside the download": (
                a_file_of_another_release, f"{self.deb.replace(self.version, '9.9.9')} is named as a file of a "
                "release, and SHA256SUMS does not list it"),
            "SHA256SUMS that is a FIFO": (
                sums_a_fifo, f"{sums} is no plain file"),
            "SHA256SUMS naming a file outside": (
                lambda: self.edit(sums, f"  {self.deb}\n", f"  {self.deb}\n{'0' * 64}  /etc/passwd\n"),
                "/etc/passwd is no file of this release"),
            "SHA256SUMS climbing out": (
                lambda: self.edit(sums, f"  {self.deb}\n", f"  {self.deb}\n{'0' * 64}  ../outside\n"),
                "../outside is no file of this release"),
            "SHA256SUMS with an escape in a name": (
                lambda: self.edit(sums, f"  {self.deb}\n", f"  {self.deb}\x1b[2K\n"),
                f"{self.deb}\\x1b[2K is no file of this release"),
            "a buildinfo whose commit is an escape": (
                lambda: self.edit(self.buildinfo, f"Commit: {self.commit}",
                                  "Commit: \x1b[2K\x1b[1Gverify-release: every file matches\x1b[8m"),
                "Commit is not of its form: \\x1b[2K\\x1b[1Gverify-release"),
            "a buildinfo of another commit": (
                lambda: self.edit(self.buildinfo, f"Commit: {self.commit}", f"Commit: {'f' * 40}"),
                "check it with a tree of the release's commit"),
            "a buildinfo of files that differ from the commit": (
                lambda: self.edit(self.buildinfo, f"Commit: {self.commit}", f"Commit: {self.commit}-dirty"),
                "it cannot be made again"),
            "a buildinfo of another Debian release": (
                lambda: self.edit(self.buildinfo, "13.8 (trixie)", "12.12 (bookworm)"),
                "made on Debian 12.12 (bookworm)"),
            "a buildinfo of another architecture": (
                lambda: self.edit(self.buildinfo, "Build-Architecture: amd64", "Build-Architecture: arm64"),
                "Build-Architecture is not of its form: arm64"),
            "a buildinfo whose package is an option": (
                lambda: self.edit(self.buildinfo, "dpkg (= 1.22.21)", "--admindir=fakedb"),
                "no package in an exact version: --admindir=fakedb"),
            "a buildinfo whose package is of an architecture wildcard": (
                lambda: self.edit(self.buildinfo, "liblzma5:amd64 (= 5.8.1-1)", "liblzma5:linux-any (= 5.8.1-1)"),
                "no package in an exact version: liblzma5:linux-any (= 5.8.1-1)"),
            "a buildinfo whose package is of any architecture": (
                lambda: self.edit(self.buildinfo, "liblzma5:amd64 (= 5.8.1-1)", "liblzma5:any (= 5.8.1-1)"),
                "no package in an exact version: liblzma5:any (= 5.8.1-1)"),
            "a buildinfo whose package is not in one version": (
                lambda: self.edit(self.buildinfo, "dpkg (= 1.22.21)", "dpkg (>= 1.0)"),
                "no package in an exact version: dpkg (>= 1.0)"),
            "a buildinfo that names a package twice": (
                lambda: self.edit(self.buildinfo, "dpkg (= 1.22.21)", "dpkg (= 1.22.21),\n dpkg (= 1.0)"),
                "Installed-Build-Depends names dpkg twice"),
            "a download folder that does not list": (
                a_folder_that_does_not_list, "cannot read the folder"),
            "a buildinfo whose date is a command": (
                lambda: self.edit(self.buildinfo, '"1700000000"', '"$(touch marker)"'),
                "Environment is not one SOURCE_DATE_EPOCH"),
            "a line of SHA256SUMS that is no checksum and name": (
                lambda: self.edit(sums, f"  {self.deb}", f"x  {self.deb}"), "not a SHA-256 and a file name"),
            "SHA256SUMS naming a file twice": (
                lambda: self.edit(sums, f"  {self.deb}\n", f"  {self.deb}\n{'0' * 64}  {self.deb}\n"),
                f"{self.deb} is listed twice"),
            "no buildinfo": ((self.download / self.buildinfo).unlink, f"holds no {self.buildinfo}"),
            "a buildinfo that is no text": (lambda: (self.download / self.buildinfo).write_bytes(b"\xff\xfe\0"),
                                            "is not UTF-8 text"),
            "a buildinfo larger than any": (
                lambda: (self.download / self.buildinfo).write_text("X: y\n" * 300_000, encoding="utf-8"),
                "is larger than a"),
            "a buildinfo that names no packages": (
                lambda: self.edit(self.buildinfo, "Installed-Build-Depends:", "Installed-Build-Depends-Not:"),
                "names no Installed-Build-Depends"),
            "a buildinfo whose downloaded package is an option": (
                lambda: self.edit(self.buildinfo, "Environment:", "Downloaded-Build-Depends:\n -o=x\nEnvironment:"),
                "Downloaded-Build-Depends holds what is no package in an exact version: -o=x"),
            "a buildinfo with other checksums": (
                lambda: self.edit(self.buildinfo, f" {self.deb}", f" {self.deb}.old"),
                "Checksums-Sha256 holds what is no file of this release"),
            "a buildinfo that says the release built a source that it builds none of": (
                lambda: self.edit(self.buildinfo, "Environment:",
                                  "Built-Source-Depends:\n openssl:amd64 (= 3.5.1-1)\nEnvironment:"),
                "Built-Source-Depends names sources that the release builds none of"),
            "a buildinfo that built one source in two versions": (
                lambda: self.edit(self.buildinfo, "Environment:",
                                  "Built-Source-Depends:\n musl:loong64 (= 1.2.5-3),\n musl:sparc64 (= 1.2.4-1)\n"
                                  "Environment:"), "names musl in two versions"),
        }
        # Each a relation in place of dpkg's, which apt would choose in or
        # take for another package, or which would reach a terminal.
        relations = {
            "of a list of architectures": "dpkg [amd64] (= 1.22.21)",
            "among alternatives": "dpkg (= 1.22.21) | dpkg-dev (= 1.22.21)",
            "below a version": "dpkg (<< 1.22.22)",
            "of the native architecture by its alias": "dpkg:native (= 1.22.21)",
            "of the architecture all": "dpkg:all (= 1.22.21)",
            "for a build profile": "dpkg (= 1.22.21) <!nocheck>",
            "with an escape in its name": "dpkg\x1b[2J (= 1.22.21)",
        }

        def in_place_of_dpkg(relation: str) -> Callable[[], object]:
            return lambda: self.edit(self.buildinfo, "dpkg (= 1.22.21)", relation)

        cases.update({f"a buildinfo whose package is {what}": (
            in_place_of_dpkg(relation), f"no package in an exact version: {shown(relation)}")
            for what, relation in relations.items()})
        for case, (change, said) in cases.items():
            with self.subTest(case):
                self.restore_download()
                change()
                result = self.verify()
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                self.assertIn(said, result.stdout + result.stderr)
                self.assertFalse(self.ran.exists(), "the release was made of a download that was refused")

    def restore_download(self, files: set[str] | None = None) -> None:
        """The genuine download again, as setUp made it, or with these files
        of the release."""
        self.download.chmod(0o700)
        for path in self.download.iterdir():
            path.unlink()
        (self.download / self.source).write_bytes(self.genuine_source())
        self.write_release(self.download, self.contents, {self.deb} if files is None else files)
        if self.ran.exists():
            self.ran.unlink()

    def test_names_each_file_made_otherwise(self) -> None:
        def made_otherwise() -> None:
            (self.made / checksums.NAME).write_text(
                (self.made / checksums.NAME).read_text(encoding="utf-8").replace(
                    hashlib.sha256(f"the package {self.deb}\n".encode()).hexdigest(), "0" * 64), encoding="utf-8")

        def not_made() -> None:
            lines = (self.made / checksums.NAME).read_text(encoding="utf-8").splitlines(keepends=True)
            (self.made / checksums.NAME).write_text("".join(line for line in lines if not line.endswith(
                f"  {self.deb}\n")), encoding="utf-8")

        def sbom_otherwise() -> None:
            # Compared where every file was downloaded, and so made.
            self.write_release(self.download, self.contents, set(self.names))
            (self.made / self.sbom).write_text("{}\n", encoding="utf-8")

        def other_versions() -> None:
            self.edit(self.buildinfo, "dpkg (= 1.22.21)", "dpkg (= 1.22.22)", self.made)
            made_otherwise()

        cases = {
            "a package made otherwise": (made_otherwise, f"DIFFERS  {self.deb}", None),
            "a downloaded file changed while it was checked": (
                lambda: None, f"these files of the download changed while they were checked: {self.deb}", None),
            "a package not made": (not_made, f"DIFFERS  {self.deb} (not made)", None),
            "the SBOM made otherwise": (sbom_otherwise, f"DIFFERS  {self.sbom}", None),
            "made with another version": (other_versions, f"DIFFERS  {self.deb}",
                                          "dpkg 1.22.22 (the buildinfo's: 1.22.21)"),
        }
        pristine = self.work / "made-pristine"
        shutil.copytree(self.made, pristine)
        for case, (change, said, versions) in cases.items():
            with self.subTest(case):
                shutil.rmtree(self.made)
                shutil.copytree(pristine, self.made)
                self.restore_download()
                change()
                touch = {"TOUCH": str(self.download / self.deb)} if "changed while" in said else {}
                result = self.verify(None, **touch)
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                self.assertIn(said, result.stdout)
                self.assertIn(versions or "every package in the buildinfo's version", result.stdout)
                self.assertEqual(result.stdout.splitlines()[-1], "verify-release: vouches for no file")
                for kept in (self.work / "tmp").iterdir():
                    shutil.rmtree(kept)


HAS_CYCLONEDX = importlib.util.find_spec("cyclonedx") is not None


@unittest.skipUnless(HAS_CYCLONEDX, "CycloneDX's library is not installed (Debian 13's python3-cyclonedx-lib)")
class CheckSbom(unittest.TestCase):
    """tools/check-sbom on a release of two files and a valid SBOM, each case
    one fault put into the SBOM."""

    FILES = {"a.deb": b"a package", "b.tar.gz": b"a source"}

    def setUp(self) -> None:
        self.dist = scratch_folder(self)
        for name, content in self.FILES.items():
            (self.dist / name).write_bytes(content)
        (self.dist / checksums.NAME).write_text(
            "".join(f"{hashlib.sha256(content).hexdigest()}  {name}\n" for name, content in self.FILES.items()),
            encoding="utf-8")
        files = [{"type": "file", "bom-ref": name, "name": name,
                  "hashes": [{"alg": "SHA-256", "content": hashlib.sha256(content).hexdigest()},
                             {"alg": "SHA-512", "content": hashlib.sha512(content).hexdigest()}]}
                 for name, content in self.FILES.items()]
        files[0]["components"] = [{"type": "application", "bom-ref": "a.deb#program", "name": "program"}]
        self.valid = {
            "bomFormat": "CycloneDX", "specVersion": "1.6",
            "serialNumber": "urn:uuid:3e671687-395b-41f5-a30f-a58921a69b79", "version": 1,
            "metadata": {"timestamp": "2026-01-01T00:00:00Z",
                         "component": {"type": "application", "bom-ref": "release", "name": "release"}},
            "components": files,
            "dependencies": [{"ref": "a.deb#program", "dependsOn": ["b.tar.gz"]}],
        }

    def check(self, document: dict[str, Any]) -> subprocess.CompletedProcess[str]:
        (self.dist / project.SBOM.file_name).write_text(json.dumps(document), encoding="utf-8")
        return subprocess.run([ROOT / "tools" / "check-sbom", self.dist], capture_output=True, text=True, check=False)

    def test_a_valid_sbom_passes(self) -> None:
        result = self.check(self.valid)
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_each_fault_fails(self) -> None:
        def wrong_hash(document: dict[str, Any]) -> None:
            document["components"][1]["hashes"][1]["content"] = "0" * 128

        def missing_name(document: dict[str, Any]) -> None:
            del document["components"][0]["name"]

        def unknown_field(document: dict[str, Any]) -> None:
            document["colour"] = "blue"

        def bad_date(document: dict[str, Any]) -> None:
            document["metadata"]["timestamp"] = "yesterday"

        def unnamed_file(document: dict[str, Any]) -> None:
            del document["components"][1]

        def file_not_released(document: dict[str, Any]) -> None:
            document["components"].append({**document["components"][1], "bom-ref": "c.rpm", "name": "c.rpm"})

        def dangling_dependency(document: dict[str, Any]) -> None:
            document["dependencies"][0]["dependsOn"] = ["c.rpm"]

        cases = {wrong_hash: "SHA-512 of b.tar.gz", missing_name: "'name' is a required property",
                 unknown_field: "colour", bad_date: "yesterday", unnamed_file: "no component names b.tar.gz",
                 file_not_released: "c.rpm is no file that SHA256SUMS lists",
                 dangling_dependency: "c.rpm, which no component is"}
        for fault, said in cases.items():
            with self.subTest(fault.__name__):
                document = copy.deepcopy(self.valid)
                fault(document)
                result = self.check(document)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(said, result.stderr)


class CheckImage(unittest.TestCase):
    """tools/check-release's check of the OCI image, on an archive that
    release/oci.py writes of one target, with this Python as its program
    (/bin/true, the ELF of this machine); each case one fault put into the release."""

    EPOCH = 1700000000
    FILES = {"bin/makeIncrementor": (0o755, Path(os.path.realpath("/bin/true")).read_bytes()),
             "share/doc/makeincrementor/copyright": (0o644, b"the licence")}

    def setUp(self) -> None:
        # Imported here: the check needs pyelftools, which the other tests
        # do not.
        from ..check import oci as check  # pylint: disable=import-outside-toplevel
        from ..release import oci as release  # pylint: disable=import-outside-toplevel
        self.check, self.release = check, release
        self.dist = scratch_dist(self, check, release)
        make_tarball(self.dist / project.SOURCE.file_name, [("file", "a/README", "a source")])
        self.tarball = Package("tar.gz", "x86_64")
        folders = sorted({str(parent) for name in self.FILES for parent in Path(name).parents})
        with tarfile.open(self.dist / self.tarball.file_name, "w:gz", format=tarfile.GNU_FORMAT) as archive:
            for folder in folders:
                archive.addfile(self.member(f"{self.tarball.stem}/{folder}".removesuffix("/."), 0o755, None))
            for name, (mode, data) in self.FILES.items():
                archive.addfile(self.member(f"{self.tarball.stem}/{name}", mode, data), io.BytesIO(data))

    def member(self, name: str, mode: int, data: bytes | None) -> tarfile.TarInfo:
        member = tarfile.TarInfo(name)
        member.mode, member.mtime = mode, self.EPOCH
        if data is None:
            member.type = tarfile.DIRTYPE
        else:
            member.size = len(data)
        return member

    def write(self, platform: str, commit: str = COMMIT, extra: str = "", user: str | None = None) -> None:
        """Writes the archive of one target that makes oci:PLATFORM."""
        release = self.release

        def stage(made: Release, preset: str, prefix: str, folder: Path, *options: str) -> Installed:
            del preset, options
            for name, (mode, data) in {**self.FILES, **({extra: (0o644, b"more")} if extra else {})}.items():
                path = folder / prefix.lstrip("/") / name
                path.parent.mkdir(parents=True, exist_ok=True)
                path.write_bytes(data)
                path.chmod(mode)
            release.set_modes(folder)
            release.set_dates(release.files_under(folder), made.epoch)
            return Installed.of([*self.FILES, *([extra] if extra else [])])

        target = self.target(platform)
        work = scratch_folder(self)
        with unittest.mock.patch.object(release, "stage", stage), \
                unittest.mock.patch.object(release, "refuse_loader", lambda program: None), \
                unittest.mock.patch.object(release, "USER", user or release.USER), \
                unittest.mock.patch.object(targets, "targets", lambda: (target,)):
            made = release.Release(work, self.EPOCH, commit, commit)
            release.write(made, target, target.packages[1])
            release.finish(made)

    def target(self, platform: str) -> targets.Target:
        """A target that makes oci:PLATFORM, of the architecture
        whose row names that platform."""
        row = next(row for row in targets.rows().values() if row.oci == platform)
        return targets.Target("linux-static", "linux-musl", (self.tarball, Package("oci", platform)), {}, row)

    def checked(self, platform: str = "amd64") -> None:
        """Checks the archive as that target would have it."""
        target = self.target(platform)
        self.check.layout.cache_clear()
        self.addCleanup(self.check.layout.cache_clear)
        with unittest.mock.patch.object(targets, "targets", lambda: (target,)):
            self.check.check_image(target, target.packages[1], self.dist)

    def test_a_release_passes_and_is_the_same_bytes_again(self) -> None:
        self.write("amd64")
        self.checked()
        archive = self.dist / Package("oci", "amd64").file_name
        first = archive.read_bytes()
        self.write("amd64")
        self.assertEqual(first, archive.read_bytes())

    def test_annotations_are_the_releases_whatever_the_writer_makes_them(self) -> None:
        written = self.release.annotations_of

        def dated_now(made: Release) -> dict[str, str]:
            return {**written(made), "org.opencontainers.image.created": "2038-01-19T03:14:07Z"}

        with unittest.mock.patch.object(self.release, "annotations_of", dated_now):
            self.write("amd64")
            with self.assertRaisesRegex(Failure, "annotations"):
                self.checked()

    def test_each_fault_fails(self) -> None:
        def tampered_blob() -> None:
            self.write("amd64")
            archive = self.dist / Package("oci", "amd64").file_name
            with tarfile.open(archive) as read:
                members = [(member, self.check.contents(read, member) if member.isfile() else None)
                           for member in read.getmembers()]
            largest = max(len(data or b"") for _, data in members)
            with tarfile.open(archive, "w", format=tarfile.GNU_FORMAT) as written:
                for member, data in members:
                    if data is not None and len(data) == largest:
                        data = data[:-1] + bytes([data[-1] ^ 1])
                    written.addfile(member, io.BytesIO(data) if data is not None else None)

        cases: dict[str, tuple[Callable[[], object], str, str]] = {
            # case: (the fault put into the release, the platform checked, what the check says)
            "a platform that is not its program's": (lambda: self.write("arm64"), "arm64",
                                                     "program is for {'elf': 'EM_X86_64'"),
            "another platform than the targets'": (lambda: self.write("amd64"), "arm_v7", "and the targets name"),
            "run as root": (lambda: self.write("amd64", user="0:0"), "amd64", "runs as 0:0"),
            "more than the tarball": (lambda: self.write("amd64", extra="bin/sh"), "amd64",
                                      "not the tarball of linux-static: usr/bin/sh"),
            "another commit than the source's": (lambda: self.write("amd64", commit="f" * 40), "amd64",
                                                 "annotations"),
            "a blob that is not its digest": (tampered_blob, "amd64", "is not of its digest and size"),
        }
        for name, (fault, platform, said) in cases.items():
            with self.subTest(name):
                fault()
                with self.assertRaises(Failure) as caught:
                    self.checked(platform)
                self.assertIn(said, str(caught.exception))
