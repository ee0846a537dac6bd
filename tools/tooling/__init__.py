# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
"""The project's tooling: the release (release), its checks (check,
check_sbom), the check of a downloaded release (verify, reading the download
through download), and what they share: the project's facts (project), its
targets (targets), running commands (commands), SHA256SUMS (sums), reading
programs (binaries), the source tarball (source_tarball) and the SBOM
(sbom), and the lines of a run in a fresh root that reach the terminal
(steps). Beside
them: a target built and tested (build_target), musl built from Debian's
source (musl), the release's second, varied build (varied_build), the facts
for shell scripts (facts), the check that every place that names the
targets agrees with them (agreement), the entry into a fresh root (enter),
and the Debian packages that each purpose needs (install_deps). The scripts
in tools/ run them."""
