# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
# Cross-builds a 64-bit little-endian POWER Linux program (Debian:
# g++-powerpc64le-linux-gnu) and, where qemu-user is installed, runs the tests
# under qemu-ppc64le.
set(LINUX_CROSS_TRIPLE powerpc64le-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(LINUX_CROSS_QEMU qemu-ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
