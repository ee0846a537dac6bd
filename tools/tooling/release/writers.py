# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
"""The writer of each kind of package, and of the buildinfo. They read and
write formats with libraries that a machine may lack, so the release imports
this only once check_requirements has found all that they need."""

from __future__ import annotations

from . import buildinfo, deb, msi, oci, pacman, rpm, static, zip as zip_file

# A target's package of each kind.
PACKAGES = {"deb": deb.write, "tar.gz": static.write, "rpm": rpm.write, "pkg.tar.zst": pacman.write,
            "zip": zip_file.write, "msi": msi.write, "oci": oci.write}
# The one file that every package of a kind shares (every oci package is an
# image of the one OCI archive), once every target's package is in.
SHARED = {"oci": oci.finish}
BUILDINFO = buildinfo.write
