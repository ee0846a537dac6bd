# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
# Cross-builds a 32-bit little-endian MIPS Linux program (Debian:
# g++-mipsel-linux-gnu) and, where qemu-user is installed, runs the tests
# under qemu-mipsel.
set(LINUX_CROSS_TRIPLE mipsel-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR mips)
set(LINUX_CROSS_QEMU qemu-mipsel)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
