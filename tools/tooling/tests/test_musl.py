# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
"""Tests of what names a musl built here from Debian's source
(tooling/musl.py):

  cmake/third-party-notices.cmake, tools/tooling/sbom.py  a link that took
                            its code names it as that source and its
                            version, with the copyright file the source
                            gave it, never as a package of the archive; a
                            list of another form is refused
"""

from __future__ import annotations

import importlib.util
import shutil
import subprocess
import unittest

from .. import project
from ..commands import Failure
from .common import scratch_folder

ROOT = project.ROOT

HAS_CYCLONEDX = importlib.util.find_spec("cyclonedx") is not None


@unittest.skipUnless(HAS_CYCLONEDX and shutil.which("cmake"), "CycloneDX's library or cmake is not installed")
class BuiltMusl(unittest.TestCase):
    """cmake/third-party-notices.cmake and the SBOM on a link that took code
    of a musl built here from Debian's source: it is named as that source,
    in its version, with the copyright file that the source gave it, and
    never as a package of Debian's archive, which has none."""

    def test_named_as_the_source_it_was_built_from(self) -> None:
        from .. import sbom  # pylint: disable=import-outside-toplevel
        scratch = scratch_folder(self)
        musl = scratch / "musl-loong64"
        lib = musl / "usr/lib/loongarch64-linux-musl"
        doc = musl / "usr/share/doc/musl-dev"
        for folder in (lib, doc, scratch / "build"):
            folder.mkdir(parents=True)
        (lib / "libc.a").write_bytes(b"!<arch>\n")
        (lib / "rcrt1.o").write_bytes(b"")
        (doc / "copyright").write_text("Upstream-Name: musl\nLicense: MIT\n", encoding="utf-8")
        (musl / "BUILT_FROM").write_text("musl-dev\tloong64\t1.2.5-3\tmusl\n", encoding="utf-8")
        (scratch / "build/map").write_text(f"LOAD {lib}/rcrt1.o\n{lib}/libc.a(printf.o)\n    printf\n",
                                           encoding="utf-8")
        result = subprocess.run(
            ["cmake", f"-DMAP={scratch}/build/map", f"-DBUILD_DIR={scratch}/build", f"-DOUTPUT={scratch}/notices",
             f"-DPACKAGES={scratch}/packages", f"-DBUILT_ROOT={musl}", "-P", ROOT / "cmake/third-party-notices.cmake"],
            capture_output=True, text=True, check=False)
        self.assertEqual(result.returncode, 0, result.stderr)
        notices = (scratch / "notices").read_text(encoding="utf-8")
        # Where the package puts them: the build's folder is the builder's.
        self.assertIn("musl-dev:loong64, built here from Debian's source package musl 1.2.5-3\n"
                      "  /usr/lib/loongarch64-linux-musl/libc.a\n  /usr/lib/loongarch64-linux-musl/rcrt1.o\n", notices)
        self.assertNotIn(str(scratch), notices)
        self.assertIn("Upstream-Name: musl\n", notices)
        components = sbom.linked_from(scratch / "packages", "program")
        self.assertEqual(len(components), 1)
        component = components[0]
        self.assertEqual((component.name, component.version, str(component.purl)),
                         ("musl", "1.2.5-3", "pkg:deb/debian/musl@1.2.5-3?arch=source"))
        self.assertEqual([str(entry.value) for entry in component.licenses], ["MIT"])
        for line in ("musl-dev\tloong64\t1.2.5-3\tmusl\tinstalled", "musl-dev\tloong64\t1.2.5-3"):
            with self.subTest(line):
                (scratch / "packages").write_text(f"{line}\n", encoding="utf-8")
                with self.assertRaises(Failure):
                    sbom.linked_from(scratch / "packages", "program")
