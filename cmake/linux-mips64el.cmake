# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
# Cross-builds a 64-bit little-endian MIPS Linux program (Debian:
# g++-mips64el-linux-gnuabi64) and, where qemu-user is installed, runs the
# tests under qemu-mips64el.
set(LINUX_CROSS_TRIPLE mips64el-linux-gnuabi64)
set(CMAKE_SYSTEM_PROCESSOR mips64)
set(LINUX_CROSS_QEMU qemu-mips64el)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
