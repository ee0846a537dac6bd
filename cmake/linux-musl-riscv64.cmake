# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
# Builds a static 64-bit RISC-V Linux program (RV64GC) against Debian's musl
# for riscv64 (musl-dev:riscv64) with the riscv64 cross compiler
# (g++-riscv64-linux-gnu), and runs its tests under qemu-riscv64.
set(LINUX_MUSL_TRIPLE riscv64-linux-musl)
set(LINUX_MUSL_DEBIAN_ARCH riscv64)
set(LINUX_MUSL_COMPILER_TRIPLE riscv64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(LINUX_MUSL_QEMU qemu-riscv64)
# Debian 12 has no musl for riscv64, and its riscv64 linker (binutils 2.40)
# crashes on Debian 13's, whose objects name the zaamo and zalrsc extensions.
set(LINUX_MUSL_DEBIAN_RELEASE 13)
include(${CMAKE_CURRENT_LIST_DIR}/linux-musl.cmake)
