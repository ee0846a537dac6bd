# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
"""Checks the release's SBOM that tools/release wrote beside the
release's files: CycloneDX's own library validates it strictly against the
CycloneDX 1.6 JSON schema, with every format that the schema names checked
(dates, IRIs); and then what no schema can say: that each file component's
SHA-256 and SHA-512 are those of the file beside it, that the components
name every file that SHA256SUMS lists and no other, and that every
dependency names a component of the document. Fails on the first error that
the schema finds, or else on every error of the content, naming each.

CycloneDX's library is Debian's python3-cyclonedx-lib, which tools/sbom.py
writes the SBOM with, and this validates it with python3-jsonschema and its
format checkers: Debian 13 has them (`sudo tools/install-deps package-checks`
installs them there), Debian 12 has no python3-cyclonedx-lib.

usage: tools/check-sbom [DIST]     (DIST: build/dist)
"""

from __future__ import annotations

import argparse
import hashlib
import json
import re
import sys
from collections.abc import Iterator
from pathlib import Path
from typing import Any

import jsonschema
from cyclonedx.schema import SchemaVersion
from cyclonedx.validation.json import JsonStrictValidator

from . import project, sums as checksums
from .commands import fail, say

# The Debian packages that check the formats of the schema for jsonschema.
FORMAT_PACKAGES = {"date-time": "python3-rfc3339-validator", "iri-reference": "python3-rfc3987"}
HASHES = {"SHA-256": hashlib.sha256, "SHA-512": hashlib.sha512}


def schema_errors(text: str) -> list[str]:
    """What CycloneDX's strict validator of the 1.6 JSON schema finds
    wrong, once it is seen to check each format that the schema names."""
    validator = JsonStrictValidator(SchemaVersion.V1_6)
    # The validator's schema, which the library names nowhere else.
    # pylint: disable-next=protected-access
    schema_file = validator._schema_file
    if schema_file is None:
        fail("CycloneDX's library has no schema of CycloneDX 1.6")
    schema = Path(schema_file).read_text(encoding="utf-8")
    formats = set(re.findall(r'"format"\s*:\s*"([^"]+)"', schema))
    unchecked = sorted(formats - set(jsonschema.Draft7Validator.FORMAT_CHECKER.checkers))
    if unchecked:
        fail(f"jsonschema cannot check the schema's formats {' '.join(unchecked)}: install "
             + " ".join(FORMAT_PACKAGES.get(name, f"a checker of {name}") for name in unchecked))
    error = validator.validate_str(text)
    if error is None:
        return []
    found = error.data
    where = "/".join(str(part) for part in found.absolute_path) or "the document"
    return [f"not valid CycloneDX 1.6 at {where}: {found.message}"]


def references(components: list[dict[str, Any]]) -> Iterator[str]:
    """The bom-ref of each component, and of those that it holds."""
    for component in components:
        if "bom-ref" in component:
            yield component["bom-ref"]
        yield from references(component.get("components", []))


def content_errors(document: dict[str, Any], dist: Path) -> list[str]:
    """What the SBOM says of the release's files that is not so."""
    errors = []
    # The files of the release that made it, whichever they are.
    listed = list(checksums.read(dist / checksums.NAME, None))
    files = [component for component in document.get("components", []) if component.get("type") == "file"]
    named = [component.get("name") for component in files]
    errors += [f"no component names {name}, which SHA256SUMS lists" for name in listed if name not in named]
    for component in files:
        name = component.get("name")
        if name not in listed:
            errors.append(f"the component {name} is no file that SHA256SUMS lists")
            continue
        if not (dist / name).is_file():
            errors.append(f"{dist / name} is not there")
            continue
        content = (dist / name).read_bytes()
        given = {entry.get("alg"): entry.get("content") for entry in component.get("hashes", [])}
        for algorithm, function in HASHES.items():
            if given.get(algorithm) != function(content).hexdigest():
                errors.append(f"the {algorithm} of {name} is not that of {dist / name}")
    known = set(references(document.get("components", []) + [document.get("metadata", {}).get("component", {})]))
    for dependency in document.get("dependencies", []):
        for reference in [dependency.get("ref"), *dependency.get("dependsOn", [])]:
            if reference not in known:
                errors.append(f"a dependency names {reference}, which no component is")
    return errors


def main(words: list[str]) -> int:
    """Checks the SBOM of the release in a folder."""
    parser = argparse.ArgumentParser(prog="tools/check-sbom", description=__doc__.split("\n\n", maxsplit=1)[0])
    parser.add_argument("dist", nargs="?", type=Path, default=project.DIST, metavar="DIST",
                        help="the folder of the release (build/dist)")
    dist = parser.parse_args(words).dist
    path = dist / project.SBOM.file_name
    if not path.is_file() or not (dist / checksums.NAME).is_file():
        fail(f"no {path} and {checksums.NAME} beside it: tools/release writes them")
    text = path.read_text(encoding="utf-8")
    errors = schema_errors(text) or content_errors(json.loads(text), dist)
    for error in errors:
        say(f"{path.name}: {error}", sys.stderr)
    if errors:
        return 1
    say(f"{path.name} is valid CycloneDX 1.6, and names each file of {dist / checksums.NAME} "
        "with its SHA-256 and SHA-512")
    return 0
