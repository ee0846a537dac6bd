# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
"""The OCI image of the static programs (release/oci.py writes it).

Every blob is read through its descriptor, and its digest and size are
checked. The index holds a manifest for each target that lists an oci
package, in the targets' order, each with that package's platform, its
architecture's row's; its program's ELF header, read with pyelftools, is of
that row's processor. Each image is that target's tarball under /usr and nothing
else, every file owned by root and dated alike, with the program as its
entry point, run as a numeric user that is not root, and the annotations of
the release.

run_image runs this machine's image with runc, as root: its output and exit
status, and its write error when its output is /dev/full.
"""

from __future__ import annotations

import ctypes
import errno
import functools
import gzip
import hashlib
import io
import json
import os
import re
import shutil
import tarfile
import tempfile
import time
from pathlib import Path
from typing import Any

from elftools.elf.elffile import ELFFile

from .. import project, source_tarball, targets
from ..commands import call, fail
from ..project import Package
from .common import DIST

# The media types of the OCI image format's documents and layer.
INDEX = "application/vnd.oci.image.index.v1+json"
MANIFEST = "application/vnd.oci.image.manifest.v1+json"
CONFIG = "application/vnd.oci.image.config.v1+json"
LAYER = "application/vnd.oci.image.layer.v1.tar+gzip"
# What names the image in the archive: OCI's annotation, and containerd's,
# which podman and Docker read.
REF_ANNOTATION = "org.opencontainers.image.ref.name"
NAME_ANNOTATION = "io.containerd.image.name"
# Where the image has the tarball's files.
PREFIX = "/usr"


def spelled(platform: dict[str, str]) -> str:
    """A platform as podman's --platform spells it."""
    return "/".join(platform[key] for key in ("os", "architecture", "variant") if key in platform)


def elf_facts(data: bytes) -> dict[str, object]:
    """What a Linux program's ELF header says of its processor: its machine,
    bits and byte order, and an Arm program's Tag_CPU_arch (ARM's ELF ABI:
    4 is v5TE, 10 v7), as a row of cmake/architectures.json gives them."""
    elf = ELFFile(io.BytesIO(data))
    found: dict[str, object] = {"elf": elf["e_machine"], "bits": elf.elfclass,
                                "byte_order": "little" if elf.little_endian else "big"}
    if elf["e_machine"] == "EM_ARM":
        attributes = elf.get_section_by_name(".ARM.attributes")
        found["arm_arch"] = None
        for subsection in attributes.iter_subsections() if attributes else ():
            for subsubsection in subsection.iter_subsubsections():
                for attribute in subsubsection.iter_attributes():
                    if attribute.tag == "TAG_CPU_ARCH":
                        found["arm_arch"] = attribute.value
    return found


def row_facts(row: targets.Architecture) -> dict[str, object]:
    """What a row says the ELF header of its programs says."""
    found: dict[str, object] = {"elf": row.elf, "bits": row.bits, "byte_order": row.byte_order}
    if row.elf == "EM_ARM":
        found["arm_arch"] = row.arm_arch
    return found


def contents(archive: tarfile.TarFile, member: tarfile.TarInfo) -> bytes:
    """A member's bytes, none for a folder."""
    file = archive.extractfile(member)
    return file.read() if file else b""


class Layout:
    """The archive's OCI layout, read blob by blob."""

    def __init__(self, path: Path):
        self.path = path
        self.files: dict[str, bytes] = {}
        with tarfile.open(path) as archive:
            for member in archive.getmembers():
                name = member.name.removeprefix("./")
                if member.isdir() and re.fullmatch(r"blobs(/sha256)?", name):
                    continue
                if not member.isfile() or not re.fullmatch(r"blobs/sha256/[0-9a-f]{64}|index\.json|oci-layout", name):
                    fail(f"{path.name} holds {name}, which is no file of an OCI layout")
                self.files[name] = contents(archive, member)
        if self.json("oci-layout") != {"imageLayoutVersion": "1.0.0"}:
            fail(f"{path.name}: its oci-layout is not that of version 1.0.0")

    def json(self, name: str) -> Any:
        if name not in self.files:
            fail(f"{self.path.name} holds no {name}")
        try:
            return json.loads(self.files[name])
        except ValueError as error:
            fail(f"{self.path.name}: {name} is no JSON: {error}")

    def blob(self, descriptor: dict[str, Any], media_type: str) -> bytes:
        """A blob, checked against its descriptor."""
        if descriptor.get("mediaType") != media_type:
            fail(f"{self.path.name}: a descriptor of {descriptor.get('mediaType')} where {media_type} should be")
        digest = str(descriptor.get("digest", ""))
        name = f"blobs/sha256/{digest.removeprefix('sha256:')}"
        if not digest.startswith("sha256:") or name not in self.files:
            fail(f"{self.path.name} holds no blob {digest}")
        data = self.files[name]
        if f"sha256:{hashlib.sha256(data).hexdigest()}" != digest or len(data) != descriptor.get("size"):
            fail(f"{self.path.name}: the blob {digest} is not of its digest and size")
        return data

    def blob_json(self, descriptor: dict[str, Any], media_type: str) -> Any:
        value = json.loads(self.blob(descriptor, media_type))
        if value.get("mediaType", media_type) != media_type:
            fail(f"{self.path.name}: the blob {descriptor['digest']} says it is {value.get('mediaType')}")
        return value


def image_packages() -> list[Package]:
    """The targets' oci packages, in their order: each an image of the one
    archive."""
    return [package for target in targets.targets() for package in target.packages if package.kind == "oci"]


def oci_platform(arch: str) -> dict[str, str]:
    """The platform that a target names an oci package by: OCI's
    architecture, with its variant after an underscore."""
    architecture, _, variant = arch.partition("_")
    return {"architecture": architecture, "os": "linux", **({"variant": variant} if variant else {})}


def expected_annotations(epoch: int) -> dict[str, str]:
    """What OCI's annotations say of the image: the project's name, version
    and licence, the release's source tarball and the commit that it names,
    and the date of its files, as RFC 3339 writes it."""
    said = {"title": project.NAME, "version": project.project_version(), "licenses": project.licence(),
            "source": project.SOURCE.file_name,
            "revision": source_tarball.commit(DIST / project.SOURCE.file_name),
            "created": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(epoch))}
    return {f"org.opencontainers.image.{key}": value for key, value in said.items()}


@functools.cache
def layout() -> tuple[Layout, dict[str, Any]]:
    """The archive and its index, whose manifests are those of the targets."""
    path = DIST / image_packages()[0].file_name
    found = Layout(path)
    top = found.json("index.json")
    if len(top.get("manifests", [])) != 1:
        fail(f"{path.name}: its index.json names {len(top.get('manifests', []))} images, not the one index")
    names = top["manifests"][0].get("annotations", {})
    version = project.project_version()
    if names.get(REF_ANNOTATION) != version or \
            names.get(NAME_ANNOTATION) != f"localhost/{project.NAME}:{version}":
        fail(f"{path.name}: its index.json names the image {names}, not its version")
    index = found.blob_json(top["manifests"][0], INDEX)
    platforms = [descriptor.get("platform") for descriptor in index.get("manifests", [])]
    wanted = [oci_platform(package.arch) for package in image_packages()]
    if platforms != wanted:
        fail(f"{path.name}: its index has the platforms {platforms}, and the targets name {wanted}")
    return found, index


def static_tarball_files(target: targets.Target) -> dict[str, tuple[int, bytes]]:
    """The files of a target's tarball, by their path under the image's
    prefix, with their modes and contents."""
    tarballs = [package for package in target.packages if package.kind == "tar.gz"]
    if not tarballs:
        fail(f"{target.preset} makes an image and no tarball to compare it with")
    files = {}
    with tarfile.open(DIST / tarballs[0].file_name) as archive:
        for member in archive.getmembers():
            name = member.name.partition("/")[2]
            if name:
                files[f"{PREFIX.lstrip('/')}/{name}"] = (member.mode, contents(archive, member))
    return files


def layer_files(name: str, layer: bytes) -> tuple[dict[str, tuple[int, bytes]], set[int]]:
    """A layer's files, with their modes and contents, and their dates."""
    files = {}
    dates = set()
    with tarfile.open(fileobj=io.BytesIO(layer)) as archive:
        for member in archive.getmembers():
            if member.uid or member.gid or not (member.isdir() or member.isfile()):
                fail(f"{name}'s {member.name} is no file or folder owned by root")
            dates.add(int(member.mtime))
            files[member.name.rstrip("/")] = (member.mode, contents(archive, member))
    return files, dates


def check_image(target: targets.Target, package: Package, work: Path) -> None:
    """One platform's image in the archive."""
    del work
    found, index = layout()
    name = found.path.name
    wanted = oci_platform(package.arch)
    descriptor = next(entry for entry in index["manifests"] if entry["platform"] == wanted)
    manifest = found.blob_json(descriptor, MANIFEST)
    config = found.blob_json(manifest.get("config", {}), CONFIG)
    layers = manifest.get("layers", [])
    if len(layers) != 1:
        fail(f"{name}: the {package.arch} image has {len(layers)} layers, not one")
    compressed = found.blob(layers[0], LAYER)
    layer = gzip.decompress(compressed)
    if config.get("rootfs") != {"type": "layers", "diff_ids": [f"sha256:{hashlib.sha256(layer).hexdigest()}"]}:
        fail(f"{name}: the {package.arch} image's config names other layers than its manifest")
    if {key: config[key] for key in ("architecture", "os", "variant") if key in config} != wanted:
        fail(f"{name}: the {package.arch} image's config is for another platform than its manifest")
    settings = config.get("config", {})
    program = f"{PREFIX}/bin/{project.PROGRAM}"
    if settings.get("Entrypoint") != [program] or settings.get("Cmd"):
        fail(f"{name}: the {package.arch} image runs {settings.get('Entrypoint')} {settings.get('Cmd')}, "
             f"not {program} alone")
    user = re.fullmatch(r"([0-9]+):([0-9]+)", str(settings.get("User", "")))
    if not user or "0" in (user.group(1).lstrip("0") or "0", user.group(2).lstrip("0") or "0"):
        fail(f"{name}: the {package.arch} image runs as {settings.get('User')}, not a numeric user and group "
             "that are not root's")

    files, dates = layer_files(f"{name}: the {package.arch} image", layer)
    expected = static_tarball_files(target)
    top = PREFIX.lstrip("/")
    # The folders that hold the prefix, which the tarball has no name for.
    parents = {"/".join(top.split("/")[:depth]): (0o755, b"") for depth in range(1, top.count("/") + 2)}
    if files != {**parents, **expected}:
        differ = sorted(set(files) ^ set(expected) ^ set(parents)) or \
            sorted(path for path, file in expected.items() if files.get(path) != file)
        fail(f"{name}: the {package.arch} image is not the tarball of {target.preset}: {' '.join(differ)}")
    if len(dates) != 1:
        fail(f"{name}: the {package.arch} image's files are not all of one date")
    if manifest.get("annotations") != expected_annotations(dates.pop()) or \
            settings.get("Labels") != manifest.get("annotations"):
        fail(f"{name}: the {package.arch} image's annotations are {manifest.get('annotations')}, "
             f"and its labels {settings.get('Labels')}")
    # The manifest's platform is the row's (its oci), and so must the
    # program's processor be.
    if target.architecture is None:
        fail(f"{target.preset} has no row of {targets.ARCHITECTURES.name}")
    machine, expected_machine = elf_facts(files[program.lstrip("/")][1]), row_facts(target.architecture)
    if machine != expected_machine:
        fail(f"{name}: the {package.arch} image's program is for {machine}, and its manifest's platform "
             f"{spelled(wanted)} is of {target.architecture.name}, {expected_machine}")
    if index.get("annotations") != manifest.get("annotations"):
        fail(f"{name}: its index's annotations are not its images'")
    print(f"{name}: the image for {spelled(wanted)} holds the tarball's files, as its manifest says")


def native_image() -> tuple[dict[str, str], bytes, dict[str, Any]]:
    """This machine's platform (its architecture's row's), and its image's
    layer and config."""
    found, index = layout()
    native = project.build_architecture()
    if native not in targets.rows() or not targets.rows()[native].oci:
        fail(f"{targets.ARCHITECTURES.name} names no OCI platform of this machine's {native}")
    here = oci_platform(targets.rows()[native].oci)
    for descriptor in index["manifests"]:
        if descriptor["platform"] == here:
            manifest = found.blob_json(descriptor, MANIFEST)
            return (here, found.blob(manifest["layers"][0], LAYER),
                    found.blob_json(manifest["config"], CONFIG))
    fail(f"the image has no manifest for this machine, {here}")


# prctl(2)'s option that makes a process the reaper of its orphaned
# descendants.
PR_SET_CHILD_SUBREAPER = 36


def run_container(runc: list[str | Path], bundle: Path, name: str, output: Any) -> tuple[int, bytes]:
    """Runs a container detached, which is how runc hands it its own
    descriptors rather than pipes that it copies from: this process reaps
    it, as a container engine's shim does. Its exit status, and what it
    wrote on standard error."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        fail(f"prctl cannot make this process a subreaper: {os.strerror(ctypes.get_errno())}")
    try:
        with tempfile.TemporaryFile() as errors:
            pid_file = bundle.parent / f"{name}.pid"
            started = call([*runc, "run", "--detach", "--bundle", bundle, "--pid-file", pid_file, name],
                           stdout=output, stderr=errors, check=False)
            if started.status != 0:
                errors.seek(0)
                fail(f"runc cannot start the image (exit status {started.status}): "
                     f"{errors.read().decode(errors='replace').rstrip()}")
            pid = int(pid_file.read_text(encoding="utf-8"))
            pid_file.unlink()
            _, status = os.waitpid(pid, 0)
            call([*runc, "delete", "--force", name])
            errors.seek(0)
            return os.waitstatus_to_exitcode(status), errors.read()
    finally:
        libc.prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0)


def run_image() -> None:
    """Runs this machine's image with runc, as a container engine would:
    its entry point as its user, in a read-only root that holds the layer
    alone, with standard output to a file and then to /dev/full."""
    if os.geteuid() != 0:
        fail("runc runs the image as root")
    if not shutil.which("runc"):
        fail("no runc, which runs the OCI image: `sudo tools/install-deps package-checks` installs it")
    here, layer, config = native_image()
    with tempfile.TemporaryDirectory() as folder:
        work = Path(folder)
        bundle = work / "bundle"
        (bundle / "rootfs").mkdir(parents=True)
        (work / "layer.tar.gz").write_bytes(layer)
        call(["tar", "--same-owner", "--numeric-owner", "-C", bundle / "rootfs", "-xzf", work / "layer.tar.gz"])
        # runc writes its default container configuration, which the
        # image's settings then change.
        call(["runc", "spec", "--bundle", bundle])
        container = json.loads((bundle / "config.json").read_text(encoding="utf-8"))
        uid, gid = (int(part) for part in config["config"]["User"].split(":"))
        container["process"].update(terminal=False, user={"uid": uid, "gid": gid}, cwd="/",
                                    args=config["config"]["Entrypoint"] + config["config"].get("Cmd", []),
                                    env=config["config"].get("Env", []))
        container["root"]["readonly"] = True
        (bundle / "config.json").write_text(json.dumps(container), encoding="utf-8")
        # runc makes the container's root a mount of its own, and changes how
        # mounts propagate under it, which fails where this machine's root
        # is no mount, as a chroot's is not: it runs in a mount namespace of
        # its own, chrooted into a bind mount of this root.
        (work / "root").mkdir()
        runc: list[str | Path] = [
            "unshare", "--mount", "--propagation", "unchanged", "sh", "-c",
            'root=$1; shift; mount --rbind / "$root" && mount --make-rprivate "$root" && exec chroot "$root" "$@"',
            "sh", work / "root", "runc", "--root", work / "state"]
        # The container's name names its cgroup, which is this machine's.
        name = f"makeincrementor-check-{os.getpid()}"
        with (work / "output").open("wb") as output:
            status, errors = run_container(runc, bundle, name, output)
        written = (work / "output").read_bytes()
        if (status, written, errors) != (0, project.expected_output(), b""):
            fail(f"runc ran the {spelled(here)} image: status {status}, output {written!r}, errors {errors!r}; "
                 f"it should be 0, {project.expected_output()!r}")
        with open("/dev/full", "wb") as full:
            status, errors = run_container(runc, bundle, f"{name}-full", full)
        said = f"{project.PROGRAM}: write error: {os.strerror(errno.ENOSPC)}\n".encode()
        if (status, errors) != (1, said):
            fail(f"runc ran the image with its output to /dev/full: status {status}, errors {errors!r}; "
                 f"it should be 1, {said!r}")
    print(f"runc ran the {spelled(here)} image: its output, and its write error on /dev/full")
