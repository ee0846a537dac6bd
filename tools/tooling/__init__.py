# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
"""The project's tooling: the release (release), its checks (check,
check_sbom), the check of a downloaded release (verify), the Debian packages
that each purpose needs (install_deps), and what they share:
the project's facts (project), its targets (targets), running commands
(commands), SHA256SUMS (sums), reading programs (binaries), the source
tarball (tarball) and the SBOM (sbom), and the lines of a run in a fresh root
that reach the terminal (steps). The scripts in tools/ run them."""
