# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
# Builds a static 64-bit little-endian POWER Linux program against Debian's
# musl for ppc64el (musl-dev:ppc64el) with the ppc64el cross compiler
# (g++-powerpc64le-linux-gnu), and runs its tests under qemu-ppc64le.
set(LINUX_MUSL_TRIPLE powerpc64le-linux-musl)
set(LINUX_MUSL_DEBIAN_ARCH ppc64el)
set(LINUX_MUSL_COMPILER_TRIPLE powerpc64le-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(LINUX_MUSL_QEMU qemu-ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/linux-musl.cmake)
