# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
"""Tests of tools/tooling/toolchain.py: a toolchain is built again exactly
when what builds it changed, a failing step shows the end of its log with
nothing of the sources unescaped, and the compilers find what the folder
holds wherever it lies; cmake/third-party-notices.cmake and the SBOM name
what a program's link took from it, as lld's map names it, by the source
packages it was built from; Wine for another processor is unpacked with
its own server."""

from __future__ import annotations

import importlib.util
import shutil
import subprocess
import unittest
import unittest.mock
from pathlib import Path

from .. import project, toolchain
from ..commands import Failure
from .common import scratch_folder

HAS_CYCLONEDX = importlib.util.find_spec("cyclonedx") is not None
LIB = "aarch64-w64-mingw32/lib"


class Toolchain(unittest.TestCase):
    """The Windows on ARM64 toolchain, with nothing fetched or built."""

    def test_built_again_when_its_recipe_or_the_compilers_source_changed(self) -> None:
        built = {"mingw-w64": "12.0.0-5", "llvm-toolchain-19": "1:19.1.7-3", "recipe": toolchain.recipe()}
        cases = [
            ("the same", built, "1:19.1.7-3", True),
            ("another clang", built, "1:19.1.7-4", False),
            ("another recipe", {**built, "recipe": "0" * 64}, "1:19.1.7-3", False),
            ("no record", {}, "1:19.1.7-3", False),
        ]
        for name, record, clang, expected in cases:
            with self.subTest(name):
                self.assertEqual(toolchain.current(record, {"llvm-toolchain-19": clang}), expected)

    def test_a_failing_step_shows_its_logs_end_escaped(self) -> None:
        steps = toolchain.Steps(scratch_folder(self))
        with self.assertRaises(Failure) as caught:
            steps.run("hostile", ["sh", "-c", r"printf 'early\n'; for i in $(seq 30); do echo line$i; done; "
                                   r"printf 'late \033]0;title\007\n'; exit 3"], scratch_folder(self))
        message = str(caught.exception)
        self.assertIn("exit status 3", message)
        self.assertIn(r"late \x1b]0;title\x07", message)
        self.assertNotIn("early", message)
        self.assertFalse(any(char < " " and char != "\n" for char in message))

    @unittest.skipUnless(shutil.which(str(toolchain.LLVM_BIN / "clang")), "clang-19 is not installed")
    def test_the_compilers_find_the_folder_they_lie_in_once_it_is_moved(self) -> None:
        scratch = scratch_folder(self)
        toolchain.write_compilers("aarch64-w64-mingw32", scratch / "new")
        (scratch / "new").rename(scratch / "built")
        for name in ("gcc-posix", "g++-posix"):
            with self.subTest(name):
                found = subprocess.run([scratch / "built" / "bin" / f"aarch64-w64-mingw32-{name}",
                                        "-print-resource-dir"], capture_output=True, text=True, check=True)
                self.assertEqual(found.stdout.strip(), f"{scratch}/built/bin/../lib/clang/{toolchain.LLVM}")
                self.assertEqual(found.stderr, "")


# Stands for apt-get: "downloads" the packages of FIXTURES into the cache of
# the options it is given, as apt names them.
FAKE_APT_GET = """#!/bin/sh
for word; do
    case $word in -oDir::Cache=*) cache=${word#-oDir::Cache=} ;; esac
done
[ "${*##* }" = update ] || cp "$FIXTURES"/*.deb "$cache/archives/"
"""


def deb(folder: Path, name: str, version: str, files: dict[str, str]) -> None:
    """A .deb of the files, named as apt names what it downloads."""
    tree = folder / f"{name}-tree"
    (tree / "DEBIAN").mkdir(parents=True)
    (tree / "DEBIAN" / "control").write_text(f"Package: {name}\nVersion: {version}\nArchitecture: arm64\n"
                                             "Maintainer: nobody <nobody@example.org>\nDescription: a test\n",
                                             encoding="utf-8")
    for path, content in files.items():
        (tree / path).parent.mkdir(parents=True, exist_ok=True)
        (tree / path).write_text(content, encoding="utf-8")
        (tree / path).chmod(0o755)
    subprocess.run(["dpkg-deb", "--root-owner-group", "-b", tree,
                    folder / f"{name}_{version.replace(':', '%3a')}_arm64.deb"], capture_output=True, check=True)


@unittest.skipUnless(shutil.which("dpkg-deb"), "dpkg-deb is not installed")
class UnpackedWine(unittest.TestCase):
    """Wine for another processor, unpacked from the packages that apt
    downloads (a stand-in here) into the toolchain's folder."""

    def unpack(self, packages: dict[str, dict[str, str]]) -> tuple[Path, dict[str, str]]:
        """The toolchain's folder with Wine unpacked from packages of these
        files, and the versions unpacked."""
        scratch = scratch_folder(self)
        fixtures = scratch / "fixtures"
        fixtures.mkdir()
        for name, files in packages.items():
            deb(fixtures, name, "1:10.0-6" if name == "libwine" else "10.0-6", files)
        (scratch / "bin").mkdir()
        (scratch / "bin" / "apt-get").write_text(FAKE_APT_GET, encoding="utf-8")
        (scratch / "bin" / "apt-get").chmod(0o755)
        (scratch / "work").mkdir()
        environment = {"PATH": f"{scratch / 'bin'}:/usr/bin:/bin", "FIXTURES": str(fixtures)}
        with (unittest.mock.patch.dict("os.environ", environment),
              unittest.mock.patch.object(project, "mirror", lambda: "http://deb.debian.org/debian"),
              unittest.mock.patch.object(project, "codename", lambda: "trixie")):
            row = toolchain.built_for()["aarch64-w64-mingw32"]
            unpacked = toolchain.unpack_wine(toolchain.Steps(scratch / "logs"), row, scratch / "t" / "wine",
                                             scratch / "work")
        toolchain.write_wine_programs(scratch / "t")
        return scratch / "t", unpacked

    def test_its_server_is_its_own_and_its_programs_named_for_the_build(self) -> None:
        folder, unpacked = self.unpack({
            "wine64": {"usr/lib/wine/wine64": "", "usr/lib/wine/wineserver64": "",
                       "usr/lib/wine/wineserver": "#!/bin/sh\nexec /usr/lib/wine/wineserver64 \"$@\"\n"},
            "libwine": {"usr/lib/aarch64-linux-gnu/wine/aarch64-unix/ntdll.so": ""},
            "libc6": {"lib/ld-linux-aarch64.so.1": ""}})
        self.assertEqual(unpacked, {"libc6:arm64": "10.0-6", "libwine:arm64": "1:10.0-6", "wine64:arm64": "10.0-6"})
        server = folder / "wine" / "usr" / "lib" / "wine" / "wineserver"
        self.assertEqual(str(server.readlink()), "wineserver64")
        # A package's file in /lib lands in /usr/lib, as on a merged /usr.
        self.assertTrue((folder / "wine" / "usr" / "lib" / "ld-linux-aarch64.so.1").is_file())
        with unittest.mock.patch.object(toolchain, "folder", lambda triple: folder):
            self.assertEqual(toolchain.unpacked_wine("aarch64-w64-mingw32"),
                             (folder / "wine", folder / "wine/usr/lib/wine/wine64",
                              folder / "wine/usr/lib/wine/wineserver64"))

    def test_no_wine_among_the_packages_fails_naming_it(self) -> None:
        with self.assertRaises(Failure) as caught:
            self.unpack({"libc6": {"usr/lib/ld-linux-aarch64.so.1": ""}})
        self.assertIn("wine64:arm64", str(caught.exception))


def built_toolchain(scratch: Path) -> Path:
    """A toolchain's folder as tools/build-toolchain leaves it, with an
    archive of each source and a start-up file linked whole."""
    root = scratch / "toolchain"
    (root / LIB).mkdir(parents=True)
    for name in ("crt2.o", "libmingwex.a", "libc++.a"):
        (root / LIB / name).write_bytes(b"")
    (root / toolchain.BUILT_FROM).write_text("mingw-w64\tarm64\t12.0.0-5\tmingw-w64\n"
                                             "llvm-toolchain-19\tarm64\t1:19.1.7-3\tllvm-toolchain-19\n",
                                             encoding="utf-8")
    for source, files, members in (
            ("mingw-w64", [f"{LIB}/crt2.o", f"{LIB}/libmingwex.a"],
             [f"vfprintf.o\t{LIB}/libmingwex.a", f"ucrtbase.dll\t{LIB}/libmingwex.a"]),
            ("llvm-toolchain-19", [f"{LIB}/libc++.a"], [f"locale.cpp.obj\t{LIB}/libc++.a"])):
        documents = root / "share/doc" / source
        documents.mkdir(parents=True)
        (documents / "copyright").write_text(f"Upstream-Name: {source}\n", encoding="utf-8")
        (documents / "files").write_text("".join(f"{name}\n" for name in files), encoding="utf-8")
        (documents / "members").write_text("".join(f"{entry}\n" for entry in members), encoding="utf-8")
    return root


def lld_map(sections: list[str]) -> str:
    """lld's map of a COFF link that took those sections (FILE:(SECTION)),
    each with a symbol."""
    lines = ["Address  Size     Align Out     In      Symbol", "00001000 00000100  4096 .text"]
    for address, section in enumerate(sections):
        lines += [f"{address:08x} 00000010    16         {section}", f"{address:08x} 00000000     0                 f"]
    return "\n".join(lines) + "\n"


def notices(scratch: Path, root: Path, sections: list[str]) -> subprocess.CompletedProcess[str]:
    """cmake/third-party-notices.cmake on a link of those sections."""
    build = scratch / "build"
    (build / "CMakeFiles/p.dir").mkdir(parents=True, exist_ok=True)
    (build / "CMakeFiles/p.dir/p.cpp.obj").write_bytes(b"")
    (build / "map").write_text(lld_map(sections), encoding="utf-8")
    return subprocess.run(
        ["cmake", f"-DMAP={build}/map", f"-DBUILD_DIR={build}", f"-DOUTPUT={scratch}/notices",
         f"-DPACKAGES={scratch}/packages", f"-DBUILT_ROOT={root}", "-P",
         project.ROOT / "cmake/third-party-notices.cmake"], capture_output=True, text=True, check=False)


# What a program's link takes from the toolchain, as lld's map names it: its
# own objects by their paths in the build tree, a file linked whole by its
# path, and archive members by their names alone.
LINKED = ["CMakeFiles/p.dir/p.cpp.obj:(.text)", "{root}/" + LIB + "/crt2.o:(.text)", "vfprintf.o:(.text)",
          "locale.cpp.obj:(.text$_ZNSt3__16locale)", "ucrtbase.dll:(.idata$2)"]


@unittest.skipUnless(shutil.which("cmake"), "cmake is not installed")
class ToolchainNotices(unittest.TestCase):
    """The licence notices of a program that the toolchain linked name each
    source package it took code from, with its version, its files where the
    toolchain puts them, and the copyright file the source gave it."""

    def test_named_by_the_sources_they_were_built_from(self) -> None:
        scratch = scratch_folder(self)
        root = built_toolchain(scratch)
        result = notices(scratch, root, [line.format(root=root) for line in LINKED])
        self.assertEqual(result.returncode, 0, result.stderr)
        text = (scratch / "notices").read_text(encoding="utf-8")
        self.assertIn("llvm-toolchain-19:arm64, built here from Debian's source package llvm-toolchain-19 "
                      f"1:19.1.7-3\n  /{LIB}/libc++.a\n", text)
        self.assertIn("mingw-w64:arm64, built here from Debian's source package mingw-w64 12.0.0-5\n"
                      f"  /{LIB}/crt2.o\n  /{LIB}/libmingwex.a\n", text)
        for source in toolchain.SOURCES:
            self.assertIn(f"Upstream-Name: {source}\n", text)
        self.assertNotIn(str(scratch), text)
        self.assertEqual((scratch / "packages").read_text(encoding="utf-8"),
                         "llvm-toolchain-19\tarm64\t1:19.1.7-3\tllvm-toolchain-19\tbuilt\n"
                         "mingw-w64\tarm64\t12.0.0-5\tmingw-w64\tbuilt\n")

    def test_what_no_source_built_fails_naming_it(self) -> None:
        cases = [
            ("a member of no archive", "stray.o:(.text)", "stray.o"),
            ("a file of no source", "{root}/" + LIB + "/libstray.a:(.text)", "libstray.a"),
        ]
        for name, section, named in cases:
            with self.subTest(name):
                scratch = scratch_folder(self)
                root = built_toolchain(scratch)
                (root / LIB / "libstray.a").write_bytes(b"")
                result = notices(scratch, root, [LINKED[0], section.format(root=root)])
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(named, result.stderr)
                self.assertFalse((scratch / "notices").exists())

    @unittest.skipUnless(HAS_CYCLONEDX, "CycloneDX's library is not installed")
    def test_the_sbom_names_the_sources_with_their_licences(self) -> None:
        from .. import sbom  # pylint: disable=import-outside-toplevel
        scratch = scratch_folder(self)
        result = notices(scratch, built_toolchain(scratch), LINKED[2:4])
        self.assertEqual(result.returncode, 0, result.stderr)
        components = sbom.linked_from(scratch / "packages", "program")
        self.assertEqual([(entry.name, entry.version, str(entry.purl), [str(item.value) for item in entry.licenses])
                          for entry in components],
                         [("llvm-toolchain-19", "1:19.1.7-3",
                           "pkg:deb/debian/llvm-toolchain-19@1:19.1.7-3?arch=source",
                           ["Apache-2.0 WITH LLVM-exception"]),
                          ("mingw-w64", "12.0.0-5", "pkg:deb/debian/mingw-w64@12.0.0-5?arch=source",
                           ["ZPL-2.1 AND LicenseRef-public-domain"])])
