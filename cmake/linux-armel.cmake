# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
# Cross-builds a 32-bit Arm soft-float Linux program (Debian:
# g++-arm-linux-gnueabi, which targets ARMv5TE) and, where qemu-user is
# installed, runs the tests under qemu-arm.
set(LINUX_CROSS_TRIPLE arm-linux-gnueabi)
set(CMAKE_SYSTEM_PROCESSOR armv5tel)
set(LINUX_CROSS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
