# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
"""The OCI image of the static programs: one oci-archive, whose index.json
names one image index, which holds a manifest for each static target that
lists an oci:PLATFORM package. Each image is that target's staged install
under /usr and nothing else, in one layer with no base image (no shell, no C
library), its program the entry point, run as a user that is not root.

A target's PLATFORM is OCI's architecture (Go's GOARCH), with its variant
after an underscore where it has one: amd64, 386, arm64, arm_v7.

Every blob is written here, JSON with its keys in order and no spaces, the
layer and the archive by tar and gzip with the options of the tarballs
(files in order of name, owned by root, dated SOURCE_DATE_EPOCH), so that
two releases of one commit give the same bytes; a blob's name is its SHA-256.
"""

from __future__ import annotations

import hashlib
import json
import shutil
import time
from pathlib import Path
from typing import Any

from .. import project, targets
from ..commands import call
from ..project import Package
from ..targets import Target
from .common import DIST, Release, files_under, refuse_loader, set_dates, set_modes, stage, tar_command

INDEX = "application/vnd.oci.image.index.v1+json"
MANIFEST = "application/vnd.oci.image.manifest.v1+json"
CONFIG = "application/vnd.oci.image.config.v1+json"
LAYER = "application/vnd.oci.image.layer.v1.tar+gzip"
# The prefix that the image installs to.
PREFIX = "/usr"
# The user that runs the program, by number, for the image has no
# /etc/passwd to name one: nobody's and nogroup's ids on Debian.
USER = "65534:65534"
# The image's name, as podman and Docker name it when they load the archive.
NAME_ANNOTATION = "io.containerd.image.name"
REF_ANNOTATION = "org.opencontainers.image.ref.name"


def packages() -> list[Package]:
    """The oci packages of the targets, in their order: one archive, which
    holds an image of each."""
    return [package for target in targets.targets() for package in target.packages if package.kind == "oci"]


def platform(arch: str) -> dict[str, str]:
    """The OCI platform that a target's oci package names."""
    architecture, _, variant = arch.partition("_")
    found = {"architecture": architecture, "os": "linux"}
    if variant:
        found["variant"] = variant
    return found


def encoded(value: Any) -> bytes:
    return json.dumps(value, sort_keys=True, separators=(",", ":"), ensure_ascii=False).encode("utf-8")


def annotations_of(release: Release) -> dict[str, str]:
    """What the image says of itself: the project's version and licence, the
    release's source tarball (the project has no address of its own) and the
    commit that it was built from."""
    return {
        "org.opencontainers.image.title": project.NAME,
        "org.opencontainers.image.version": project.project_version(),
        "org.opencontainers.image.licenses": project.licence(),
        "org.opencontainers.image.source": project.SOURCE.file_name,
        "org.opencontainers.image.revision": release.built_from,
        "org.opencontainers.image.created": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(release.epoch)),
    }


def layout(release: Release) -> Path:
    return release.work / "oci" / "layout"


def blob(release: Release, media_type: str, content: bytes | Path) -> dict[str, Any]:
    """Writes a blob into the layout, and its descriptor."""
    data = content.read_bytes() if isinstance(content, Path) else content
    digest = hashlib.sha256(data).hexdigest()
    path = layout(release) / "blobs" / "sha256" / digest
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(data)
    return {"mediaType": media_type, "digest": f"sha256:{digest}", "size": len(data)}


def manifest_file(release: Release, package: Package) -> Path:
    return release.work / "oci" / "manifests" / f"{package.arch}.json"


def write(release: Release, target: Target, package: Package) -> None:
    """Writes a target's image into the layout, and its manifest's descriptor
    for finish to gather into the index."""
    work = release.work / "oci" / package.arch
    files = stage(release, target.preset, PREFIX, work / "stage", "--strip")
    refuse_loader(work / "stage" / PREFIX.lstrip("/") / files.program)
    layer = work / "layer.tar"
    call([*tar_command(release.epoch), "-C", work / "stage", "-cf", layer, PREFIX.lstrip("/")])
    with (work / "layer.tar.gz").open("wb") as file:
        call(["gzip", "-9nc", layer], stdout=file)
    about = annotations_of(release)
    config = {
        **platform(package.arch),
        "created": about["org.opencontainers.image.created"],
        "config": {"User": USER, "Entrypoint": [f"{PREFIX}/{files.program}"], "Labels": about},
        "rootfs": {"type": "layers", "diff_ids": [f"sha256:{hashlib.sha256(layer.read_bytes()).hexdigest()}"]},
        "history": [{"created": about["org.opencontainers.image.created"],
                     "created_by": f"tools/release: cmake --install build/{target.preset} --prefix {PREFIX} --strip"}],
    }
    manifest = {
        "schemaVersion": 2, "mediaType": MANIFEST,
        "config": blob(release, CONFIG, encoded(config)),
        "layers": [blob(release, LAYER, work / "layer.tar.gz")],
        "annotations": about,
    }
    descriptor = {**blob(release, MANIFEST, encoded(manifest)), "platform": platform(package.arch)}
    manifest_file(release, package).parent.mkdir(parents=True, exist_ok=True)
    manifest_file(release, package).write_bytes(encoded(descriptor))
    shutil.rmtree(work)


def finish(release: Release) -> None:
    """Writes the archive: the index of every target's manifest, in the
    targets' order, and an index.json that names it, as podman and skopeo
    read a multi-platform image from one."""
    found = packages()
    if not found:
        return
    about = annotations_of(release)
    index = {
        "schemaVersion": 2, "mediaType": INDEX, "annotations": about,
        "manifests": [json.loads(manifest_file(release, package).read_bytes()) for package in found],
    }
    names = {REF_ANNOTATION: project.project_version(),
             NAME_ANNOTATION: f"localhost/{project.NAME}:{project.project_version()}"}
    top = {"schemaVersion": 2, "mediaType": INDEX,
           "manifests": [{**blob(release, INDEX, encoded(index)), "annotations": names}]}
    folder = layout(release)
    (folder / "index.json").write_bytes(encoded(top))
    (folder / "oci-layout").write_bytes(encoded({"imageLayoutVersion": "1.0.0"}))
    set_modes(folder)
    set_dates(files_under(folder), release.epoch)
    call([*tar_command(release.epoch), "-C", folder, "-cf", DIST / found[0].file_name,
          "blobs", "index.json", "oci-layout"])
