# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
# Builds a static x86-64 Linux program against Debian's musl (musl-dev, which
# musl-tools depends on) with the system's GCC, on an x86-64 machine, where
# its tests run as they are.
set(LINUX_MUSL_TRIPLE x86_64-linux-musl)
set(LINUX_MUSL_DEBIAN_ARCH amd64)
set(LINUX_MUSL_COMPILER_TRIPLE x86_64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-musl.cmake)
