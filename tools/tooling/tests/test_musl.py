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
from .test_tools import scratch_folder

ROOT = project.ROOT

HAS_CYCLONEDX = importlib.util.find_spec("cyclonedx") is not None


@unittest.skipUnless(HAS_CYCLONEDX, "CycloneDX's library is not installed (Debian 13's python3-cyclonedx-lib)")
class CheckSbom(unittest.TestCase):
    """tools/check-sbom on a release of two files and a valid SBOM, each case
    one fault put into the SBOM."""

    FILES = {"a.deb": b"a package", "b.tar.gz": b"a source"}

    def setUp(self):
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

    def check(self, document: dict) -> subprocess.CompletedProcess:
        (self.dist / project.SBOM.file_name).write_text(json.dumps(document), encoding="utf-8")
        return subprocess.run([ROOT / "tools" / "check-sbom", self.dist], capture_output=True, text=True, check=False)

    def test_a_valid_sbom_passes(self):
        result = self.check(self.valid)
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_each_fault_fails(self):
        def wrong_hash(document):
            document["components"][1]["hashes"][1]["content"] = "0" * 128

        def missing_name(document):
            del document["components"][0]["name"]

        def unknown_field(document):
            document["colour"] = "blue"

        def bad_date(document):
            document["metadata"]["timestamp"] = "yesterday"

        def unnamed_file(document):
            del document["components"][1]

        def file_not_released(document):
            document["components"].append({**document["components"][1], "bom-ref": "c.rpm", "name": "c.rpm"})

        def dangling_dependency(document):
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


HAS_CYCLONEDX = importlib.util.find_spec("cyclonedx") is not None


@unittest.skipUnless(HAS_CYCLONEDX and shutil.which("cmake"), "CycloneDX's library or cmake is not installed")
class BuiltMusl(unittest.TestCase):
    """cmake/third-party-notices.cmake and the SBOM on a link that took code
    of a musl built here from Debian's source: it is named as that source,
    in its version, with the copyright file that the source gave it, and
    never as a package of Debian's archive, which has none."""

    def test_named_as_the_source_it_was_built_from(self):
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
        self.assertIn(f"musl-dev:loong64, built here from Debian's source package musl 1.2.5-3\n  {lib}/libc.a\n"
                      f"  {lib}/rcrt1.o\n", notices)
        self.assertIn("Upstream-Name: musl\n", notices)
        components = sbom.linked_from(scratch / "packages", "program")
        self.assertEqual(len(components), 1)
        component = components[0]
        self.assertEqual((component.name, component.version, component.purl.to_string()),
                         ("musl", "1.2.5-3", "pkg:deb/debian/musl@1.2.5-3?arch=source"))
        self.assertEqual([str(entry.value) for entry in component.licenses], ["MIT"])
        for line in ("musl-dev\tloong64\t1.2.5-3\tmusl\tinstalled", "musl-dev\tloong64\t1.2.5-3"):
            with self.subTest(line):
                (scratch / "packages").write_text(f"{line}\n", encoding="utf-8")
                with self.assertRaises(Failure):
                    sbom.linked_from(scratch / "packages", "program")
