# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
# Builds a static 64-bit IBM Z Linux program against Debian's musl for s390x
# (musl-dev:s390x) with the s390x cross compiler (g++-s390x-linux-gnu), and
# runs its tests under qemu-s390x, as for the s390x .deb: the one big-endian
# static program.
set(LINUX_MUSL_TRIPLE s390x-linux-musl)
set(LINUX_MUSL_DEBIAN_ARCH s390x)
set(LINUX_MUSL_COMPILER_TRIPLE s390x-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(LINUX_MUSL_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-musl.cmake)
