# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
"""The release's software bill of materials, a CycloneDX 1.6 JSON document
that tools/release writes beside the release's files, once SHA256SUMS
is written; tools/check-sbom validates it. CycloneDX's own library makes it
(Debian 13's python3-cyclonedx-lib), and its JSON outputter writes it.

The release is its main component. Each file that SHA256SUMS lists is a
component with its SHA-256 and SHA-512, and each package holds the program.
A static program (the tarballs, the .rpms, the Arch Linux packages, the
zips) holds what its link took from Debian's packages, as the link map
showed it (cmake/third-party-notices.cmake lists them in each build tree): each
package with its version and its SPDX licence; or, for a musl that the
release built from Debian's source package (tooling/musl.py), that source
package, in the version built, as Debian's package URLs name a source. A .deb's program depends on
the libraries that the .deb's Depends names, with the versions it asks for.
The dependencies say what each program needs, contained or not. The library
adds an entry with none for the release and for each top-level component:
the files, and the libraries that the .debs depend on, whose own
dependencies are Debian's to say.

The same release gives the same bytes: the date is SOURCE_DATE_EPOCH's and
the serial number a UUID made from SHA256SUMS, where the library would take
the clock's and a random one; and the library sorts the components, the
dependencies and the lists of each by what they hold.
"""

from __future__ import annotations

import datetime
import hashlib
import re
import uuid
import warnings
from pathlib import Path

from cyclonedx.model import HashAlgorithm, HashType, Property
from cyclonedx.model.bom import Bom, BomMetaData
from cyclonedx.model.component import Commit, Component, ComponentScope, ComponentType, Pedigree
from cyclonedx.model.dependency import Dependency
from cyclonedx.model.license import LicenseExpression
from cyclonedx.model.tool import ToolRepository
from cyclonedx.output.json import JsonV1Dot6
from debian import deb822, debfile
from packageurl import PackageURL

from . import project, sums as checksums, targets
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
    # LLVM's runtimes that a Windows on ARM64 program links, built here from
    # llvm-toolchain-N (tools/build-toolchain): compiler-rt's builtins,
    # libunwind, libc++abi and libc++, under the Apache License 2.0 with
    # LLVM's exception, as each of their LICENSE.TXT has it.
    (r"llvm-toolchain-[0-9]+", "Apache-2.0 WITH LLVM-exception"),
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


def hashes(path: Path) -> list[HashType]:
    content = path.read_bytes()
    return [HashType(alg=HashAlgorithm.SHA_256, content=hashlib.sha256(content).hexdigest()),
            HashType(alg=HashAlgorithm.SHA_512, content=hashlib.sha512(content).hexdigest())]


def purl(name: str, arch: str, version: str = "") -> PackageURL:
    """A Debian package's package URL."""
    return PackageURL(type="deb", namespace="debian", name=name, version=version or None,
                      qualifiers={"arch": arch})


def linked(preset: str, program: str) -> list[Component]:
    """The Debian packages that a static program's link took code from, as
    components of the program."""
    return linked_from(project.build_tree(preset) / LINKED_PACKAGES, program)


def linked_from(path: Path, program: str) -> list[Component]:
    """The packages that a list of cmake/third-party-notices.cmake names, as
    components of the program."""
    try:
        lines = path.read_text(encoding="utf-8").splitlines()
    except OSError:
        fail(f"no {path.relative_to(project.ROOT)}: the build of a static program lists what its link took")
    components = []
    for line in lines:
        fields = line.split("\t")
        if len(fields) not in (4, 5) or fields[4:] not in ([], ["built"]):
            fail(f"{path}: not a package, its architecture, version and source, and whether it was built here: "
                 f"{line}")
        name, arch, version, source = fields[:4]
        if fields[4:]:
            # No archive has this package: it is the source package, in
            # the version that the archive has, built here for arch.
            components.append(Component(
                type=ComponentType.LIBRARY, bom_ref=f"{program}#{source}:source", name=source, version=version,
                purl=purl(source, "source", version), licenses=[LicenseExpression(licence(source))],
                description=f"code that the link took from {name} for {arch}, built for the release from "
                            f"Debian's source package {source} {version}",
            ))
            continue
        components.append(Component(
            type=ComponentType.LIBRARY, bom_ref=f"{program}#{name}:{arch}", name=name, version=version,
            purl=purl(name, arch, version), licenses=[LicenseExpression(licence(source))],
            description=f"code that the link took from Debian's {name}, of {source}",
        ))
    if not components:
        fail(f"{path} lists no package")
    return components


def depended(deb: Path, package: project.Package, program: str) -> list[Component]:
    """The libraries that a .deb's Depends names, as components that the
    release does not hold, each with the versions that the .deb asks for."""
    control = debfile.DebFile(str(deb)).debcontrol()
    components = []
    for group in deb822.PkgRelation.parse_relations(control.get("Depends", "")):
        for alternative in group:
            relation = deb822.PkgRelation.str([[alternative]])
            components.append(Component(
                type=ComponentType.LIBRARY, bom_ref=f"{program}#depends:{alternative['name']}",
                name=alternative["name"], purl=purl(alternative["name"], package.arch),
                scope=ComponentScope.REQUIRED,
                description=f"a library that {deb.name} depends on, and does not hold: {relation}",
                properties=[Property(name=DEPENDS_PROPERTY, value=relation)],
            ))
    if not components:
        fail(f"{deb.name} depends on nothing")
    return components


def document(dist: Path, epoch: int, commit: str) -> Bom:
    """The SBOM of the release in dist, as the library's model holds it."""
    version = project.project_version()
    licences = project.licence()
    components = []
    dependencies = []
    files: dict[str, Component] = {}
    for target in targets.targets():
        for package in target.packages:
            name = package.file_name
            # The oci packages are one archive, which holds a program for
            # each of their platforms.
            program = f"{name}#{package.arch + '#' if package.kind == 'oci' else ''}{project.PROGRAM}"
            inside = Component(type=ComponentType.APPLICATION, bom_ref=program, name=project.PROGRAM,
                               version=version, licenses=[LicenseExpression(licences)])
            if package.kind == "deb":
                libraries = depended(dist / name, package, program)
                outside = libraries
            else:
                libraries = linked(target.preset, program)
                inside.components = libraries
                outside = []
            if name in files:
                files[name].components.add(inside)
            else:
                files[name] = Component(type=ComponentType.FILE, bom_ref=name, name=name,
                                        hashes=hashes(dist / name), components=[inside])
                components.append(files[name])
            components += outside
            dependencies.append(Dependency(ref=inside.bom_ref,
                                           dependencies=[Dependency(ref=library.bom_ref) for library in libraries]))
    source = project.SOURCE.file_name
    components.append(Component(type=ComponentType.FILE, bom_ref=source, name=source, hashes=hashes(dist / source),
                                description="the source, as git archive writes it from the commit",
                                pedigree=Pedigree(commits=[Commit(uid=commit)])))
    sums = (dist / checksums.NAME).read_bytes()
    return Bom(
        serial_number=uuid.uuid5(SERIAL_NAMESPACE, sums.decode("utf-8")),
        version=1,
        metadata=BomMetaData(
            timestamp=datetime.datetime.fromtimestamp(epoch, datetime.timezone.utc),
            tools=ToolRepository(components=[Component(type=ComponentType.APPLICATION, group=project.NAME,
                                                       name="release", version=version)]),
            component=Component(type=ComponentType.APPLICATION, bom_ref=project.NAME, name=project.NAME,
                                version=version, licenses=[LicenseExpression(licences)]),
        ),
        components=components,
        dependencies=dependencies,
    )


def write(dist: Path, epoch: int, commit: str) -> None:
    """Writes the SBOM of the release in dist."""
    outputter = JsonV1Dot6(document(dist, epoch, commit))
    with warnings.catch_warnings():
        # The library asks that the release depend on its files, as a
        # program on its libraries; but it holds them, which the components
        # say, and depends on none.
        warnings.filterwarnings("ignore", "The Component this BOM is describing", UserWarning)
        outputter.output_to_file(str(dist / project.SBOM.file_name), allow_overwrite=True, indent=2)
