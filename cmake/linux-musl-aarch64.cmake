# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
# Builds a static 64-bit Arm Linux program against Debian's musl for arm64
# (musl-dev:arm64) with the arm64 cross compiler (g++-aarch64-linux-gnu), and
# runs its tests under qemu-aarch64.
set(LINUX_MUSL_TRIPLE aarch64-linux-musl)
set(LINUX_MUSL_DEBIAN_ARCH arm64)
set(LINUX_MUSL_COMPILER_TRIPLE aarch64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(LINUX_MUSL_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-musl.cmake)
