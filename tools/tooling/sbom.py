# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
"""The release's software bill of materials, a CycloneDX 1.6 JSON document
that tools/release writes beside the release's files, once SHA256SUMS
is written; tools/check-sbom validates it.

The release is its main component. Each file that SHA256SUMS lists is a
component with its SHA-256 and SHA-512, and each package holds the program.
A static program (the tarballs, the .rpms, the zips) holds what its link took
from Debian's packages, as the link map showed it
(cmake/third-party-notices.cmake lists them in each build tree): each
package with its version and its SPDX licence. A .deb's program depends on
the libraries that the .deb's Depends names, with the versions it asks for.
The dependencies say what each program needs, contained or not.

The same release gives the same bytes: the date is SOURCE_DATE_EPOCH's, and
the serial number a UUID made from SHA256SUMS.
"""

from __future__ import annotations

import hashlib
import json
import re
import time
import urllib.parse
import uuid
from pathlib import Path

from debian import deb822, debfile

from . import project, targets
from .commands import fail

# The list of the Debian packages that a static program's link took code
# from, in its build tree, as cmake/install-rules.cmake names it.
LINKED_PACKAGES = "third-party-packages"

# The namespace of the UUIDs of this project's SBOMs, each of which is named
# by its release's SHA256SUMS.
SERIAL_NAMESPACE = uuid.UUID("6c0b7d4e-2f5a-4d7c-9a8e-3b1f0e6d5c2a")

# The SPDX licence of the code that a static program takes from each Debian
# source package, by the source package's name. Debian's copyright files give
# licences in their own short names and for every file of a source, most of
# which no program links, so each is written here, with where it comes from.
LICENCES = (
    # musl: the MIT licence of "Files: *" in Debian's copyright of musl
    # (machine-readable), as musl's COPYRIGHT has it for all of musl.
    (r"musl", "MIT"),
    # GCC's start-up files and libgcc, built from crtstuff.c and libgcc2.c,
    # from gcc-N, gcc-N-cross, gcc-N-cross-ports (the cross compilers of
    # Debian 13 for processors outside its release architectures) or
    # gcc-mingw-w64: the GPL, version 3 or later,
    # with the GCC Runtime Library Exception 3.1, as those files' headers
    # have it. Debian's copyright of GCC quotes the exception in prose.
    (r"gcc-[0-9]+(-cross(-ports)?)?|gcc-mingw-w64", "GPL-3.0-or-later WITH GCC-exception-3.1"),
    # The MinGW-w64 runtime: ZPL-2.1, the licence of "Files: *" in Debian's
    # copyright of mingw-w64 (machine-readable), and its start-up code
    # (mingw-w64-crt/crt/*), which that file puts in the public domain, for
    # which SPDX has no identifier. The notices of its few files under other
    # licences are in THIRD-PARTY-NOTICES.txt.
    (r"mingw-w64", "ZPL-2.1 AND LicenseRef-public-domain"),
)

# The property that says, in Debian's words, which versions of a library a
# .deb depends on: CycloneDX 1.6 has no field for a range of versions.
DEPENDS_PROPERTY = f"{project.NAME}:debian:depends"


def licence(source: str) -> str:
    for pattern, expression in LICENCES:
        if re.fullmatch(pattern, source):
            return expression
    fail(f"the SBOM knows no licence of what the link takes from Debian's {source}: "
         "add it to LICENCES in tools/tooling/sbom.py")
    raise AssertionError


def project_licence() -> str:
    """The licences of the project's files, as REUSE keeps them in LICENSES/."""
    names = sorted(path.stem for path in (project.ROOT / "LICENSES").glob("*.txt"))
    if not names:
        fail("LICENSES/ holds no licence")
    return " AND ".join(names)


def hashes(path: Path) -> list[dict]:
    content = path.read_bytes()
    return [{"alg": "SHA-256", "content": hashlib.sha256(content).hexdigest()},
            {"alg": "SHA-512", "content": hashlib.sha512(content).hexdigest()}]


def purl(name: str, arch: str, version: str = "") -> str:
    """A Debian package's package URL."""
    at = f"@{urllib.parse.quote(version, safe='')}" if version else ""
    return f"pkg:deb/debian/{name}{at}?arch={arch}"


def linked(preset: str, program: str) -> list[dict]:
    """The Debian packages that a static program's link took code from, as
    components of the program."""
    path = project.ROOT / "build" / preset / LINKED_PACKAGES
    try:
        lines = path.read_text(encoding="utf-8").splitlines()
    except OSError:
        fail(f"no {path.relative_to(project.ROOT)}: the build of a static program lists what its link took")
    components = []
    for line in lines:
        fields = line.split("\t")
        if len(fields) != 4:
            fail(f"{path}: not a package, its architecture, version and source: {line}")
        name, arch, version, source = fields
        components.append({
            "type": "library", "bom-ref": f"{program}#{name}:{arch}", "name": name, "version": version,
            "purl": purl(name, arch, version), "licenses": [{"expression": licence(source)}],
            "description": f"code that the link took from Debian's {name}, of {source}",
        })
    if not components:
        fail(f"{path} lists no package")
    return components


def depended(deb: Path, package: project.Package, program: str) -> list[dict]:
    """The libraries that a .deb's Depends names, as components that the
    release does not hold, each with the versions that the .deb asks for."""
    control = debfile.DebFile(str(deb)).debcontrol()
    components = []
    for group in deb822.PkgRelation.parse_relations(control.get("Depends", "")):
        for alternative in group:
            relation = deb822.PkgRelation.str([[alternative]])
            components.append({
                "type": "library", "bom-ref": f"{program}#depends:{alternative['name']}",
                "name": alternative["name"], "purl": purl(alternative["name"], package.arch), "scope": "required",
                "description": f"a library that {deb.name} depends on, and does not hold: {relation}",
                "properties": [{"name": DEPENDS_PROPERTY, "value": relation}],
            })
    if not components:
        fail(f"{deb.name} depends on nothing")
    return components


def document(dist: Path, epoch: int, commit: str) -> dict:
    version = project.project_version()
    licences = [{"expression": project_licence()}]
    components = []
    dependencies = []
    files: dict[str, dict] = {}
    for entry in targets.targets():
        for package in entry.packages:
            name = package.file_name
            # The oci packages are one archive, which holds a program for
            # each of their platforms.
            program = f"{name}#{package.arch + '#' if package.kind == 'oci' else ''}{project.PROGRAM}"
            inside = {"type": "application", "bom-ref": program, "name": project.PROGRAM, "version": version,
                      "licenses": licences}
            if package.kind == "deb":
                libraries = depended(dist / name, package, program)
                outside = libraries
            else:
                libraries = linked(entry.preset, program)
                inside["components"] = libraries
                outside = []
            if name in files:
                files[name]["components"].append(inside)
            else:
                files[name] = {"type": "file", "bom-ref": name, "name": name, "hashes": hashes(dist / name),
                               "components": [inside]}
                components.append(files[name])
            components += outside
            dependencies.append({"ref": program, "dependsOn": [library["bom-ref"] for library in libraries]})
    source = project.SOURCE.file_name
    components.append({"type": "file", "bom-ref": source, "name": source, "hashes": hashes(dist / source),
                       "description": "the source, as git archive writes it from the commit",
                       "pedigree": {"commits": [{"uid": commit}]}})
    sums = (dist / project.SUMS).read_bytes()
    return {
        "bomFormat": "CycloneDX",
        "specVersion": "1.6",
        "serialNumber": f"urn:uuid:{uuid.uuid5(SERIAL_NAMESPACE, sums.decode('utf-8'))}",
        "version": 1,
        "metadata": {
            "timestamp": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(epoch)),
            "tools": {"components": [{"type": "application", "group": project.NAME, "name": "release.py",
                                      "version": version}]},
            "component": {"type": "application", "bom-ref": project.NAME, "name": project.NAME,
                          "version": version, "licenses": licences},
        },
        "components": components,
        "dependencies": dependencies,
    }


def write(dist: Path, epoch: int, commit: str) -> None:
    """Writes the SBOM of the release in dist."""
    text = json.dumps(document(dist, epoch, commit), indent=2) + "\n"
    (dist / project.SBOM.file_name).write_text(text, encoding="utf-8")
