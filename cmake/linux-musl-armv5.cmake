# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
# Builds a static 32-bit Arm soft-float Linux program against Debian's musl
# for armel (musl-dev:armel) with the armel cross compiler
# (g++-arm-linux-gnueabi, which targets ARMv5TE), so that it runs on any
# 32-bit Arm Linux from ARMv5TE on, hard-float or not; its tests run under
# qemu-arm.
set(LINUX_MUSL_TRIPLE arm-linux-musleabi)
set(LINUX_MUSL_DEBIAN_ARCH armel)
set(LINUX_MUSL_COMPILER_TRIPLE arm-linux-gnueabi)
set(CMAKE_SYSTEM_PROCESSOR armv5tel)
set(LINUX_MUSL_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-musl.cmake)
