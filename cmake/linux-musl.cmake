# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
# Builds a static Linux program against Debian's musl. The target's preset
# gives MAKEINCREMENTOR_ARCH, the Debian architecture of its musl-dev
# package, whose row of architectures.json names musl's triple (which names
# Debian's musl directories /usr/include/TRIPLE and /usr/lib/TRIPLE), the
# GNU triple of the GCC that compiles for it, the processor as `uname -m`
# says it and the qemu-user program that runs it on another machine than
# this one, and, where only a later Debian release than the oldest the
# project builds on has that musl (or a compiler that links it), that
# release; and the preset gives MAKEINCREMENTOR_MUSL_ROOT where Debian has
# no musl-dev of that architecture: the folder that tools/build-musl unpacks
# the musl-dev it builds from Debian's source package into, with its
# /usr/include/TRIPLE and /usr/lib/TRIPLE.
# Meant for a static build:
#   -DMAKEINCREMENTOR_STATIC=ON -DCMAKE_POSITION_INDEPENDENT_CODE=ON
# links a static PIE that needs no loader and no shared library, which is
# what lets one program run on any Linux of its architecture.
#
# musl-gcc is not used: the driver rules it gives GCC drop libstdc++'s header
# directories, and it replaces GCC's link rules with ones that know nothing
# of -static-pie, which then quietly links a dynamic program. Here the driver
# keeps GCC's own rules and is only pointed at musl's headers, start files
# and libraries.

include(${CMAKE_CURRENT_LIST_DIR}/toolchain-parameters.cmake)
makeincrementor_toolchain_parameters(REQUIRED MAKEINCREMENTOR_ARCH OPTIONAL MAKEINCREMENTOR_MUSL_ROOT)
makeincrementor_architecture(musl gnu uname qemu musl_since_debian)
if(NOT MAKEINCREMENTOR_MUSL)
  message(FATAL_ERROR "cmake/architectures.json names no musl triple for ${MAKEINCREMENTOR_ARCH}")
endif()
set(MAKEINCREMENTOR_MUSL_TRIPLE ${MAKEINCREMENTOR_MUSL})
set(MAKEINCREMENTOR_MUSL_ARCH ${MAKEINCREMENTOR_ARCH})
set(MAKEINCREMENTOR_TRIPLE ${MAKEINCREMENTOR_GNU})
set(MAKEINCREMENTOR_SINCE_DEBIAN ${MAKEINCREMENTOR_MUSL_SINCE_DEBIAN})
# This machine's own processor builds with its own compiler and runs its
# programs as they are; another's is cross-compiled and run under qemu.
if(MAKEINCREMENTOR_UNAME STREQUAL CMAKE_HOST_SYSTEM_PROCESSOR)
  set(MAKEINCREMENTOR_QEMU "")
endif()
set(MUSL_INCLUDE_DIR ${MAKEINCREMENTOR_MUSL_ROOT}/usr/include/${MAKEINCREMENTOR_MUSL_TRIPLE})
set(MUSL_LIBRARY_DIR ${MAKEINCREMENTOR_MUSL_ROOT}/usr/lib/${MAKEINCREMENTOR_MUSL_TRIPLE})
set(musl_gxx ${MAKEINCREMENTOR_TRIPLE}-g++)

if(MAKEINCREMENTOR_QEMU)
  set(CMAKE_SYSTEM_NAME Linux)
  set(CMAKE_SYSTEM_PROCESSOR ${MAKEINCREMENTOR_UNAME})
  set(musl_gxx_package g++-${MAKEINCREMENTOR_TRIPLE})
  set(musl_package musl-dev:${MAKEINCREMENTOR_MUSL_ARCH})
else()
  set(musl_gxx_package g++)
  set(musl_package musl-dev)
endif()

# What is missing is said before anything is compiled, by the Debian package
# that brings it.
include(${CMAKE_CURRENT_LIST_DIR}/missing-tool.cmake)
# A function, whose parent scope the error's macro leaves its compiler in.
function(linux_musl_not_built file)
  makeincrementor_stop_with_this_error()
  message(FATAL_ERROR "musl for ${MAKEINCREMENTOR_MUSL_TRIPLE} is missing (no ${file}): Debian has no "
    "musl-dev:${MAKEINCREMENTOR_MUSL_ARCH}, and `tools/build-musl $ENV{MAKEINCREMENTOR_PRESET}` builds it "
    "from Debian's source package into ${MAKEINCREMENTOR_MUSL_ROOT}, as tools/release and "
    "tools/build-target do.")
endfunction()
find_program(musl_gxx_program ${musl_gxx} NO_CACHE)
if(NOT musl_gxx_program)
  makeincrementor_missing_tool_since("${MAKEINCREMENTOR_SINCE_DEBIAN}" "${musl_gxx} was not found"
    ${musl_gxx_package} linux)
endif()
foreach(file IN ITEMS ${MUSL_INCLUDE_DIR}/stdio.h ${MUSL_LIBRARY_DIR}/libc.a)
  if(NOT EXISTS ${file} AND MAKEINCREMENTOR_MUSL_ROOT)
    linux_musl_not_built(${file})
  elseif(NOT EXISTS ${file})
    makeincrementor_missing_tool_since("${MAKEINCREMENTOR_SINCE_DEBIAN}"
      "musl for ${MAKEINCREMENTOR_MUSL_TRIPLE} is missing (no ${file})" ${musl_package} linux)
  endif()
endforeach()

# The header directories of GCC's C++ library and of GCC itself, as this
# compiler reports them, so that nothing depends on its version.
execute_process(COMMAND ${musl_gxx} -xc++ -E -v /dev/null
  OUTPUT_QUIET ERROR_VARIABLE search COMMAND_ERROR_IS_FATAL ANY)
string(REGEX REPLACE ".*#include <\\.\\.\\.> search starts here:\n(.*)\nEnd of search list.*" "\\1"
  search "${search}")
string(REGEX MATCHALL "[^ \n]+" search "${search}")
list(FILTER search INCLUDE REGEX "/c\\+\\+/")
execute_process(COMMAND ${musl_gxx} -print-file-name=include
  OUTPUT_VARIABLE gcc_include OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

# libstdc++'s os_defines.h, written for glibc, tests the C library's version
# with __GLIBC_PREREQ, which musl does not define: musl is no glibc of any
# version. A function-like macro cannot go through -D both unquoted (CMake
# runs its first checks without a shell) and quoted (the build tool's shell).
set(musl_prereq ${CMAKE_BINARY_DIR}/musl-glibc-prereq.h)
file(CONFIGURE OUTPUT ${musl_prereq} CONTENT "#define __GLIBC_PREREQ(major, minor) 0\n")

set(musl_args
  # Asks for musl's loader in a dynamic link instead of glibc's.
  -mmusl
  # The C++ library's headers first (they #include_next the C ones), then
  # musl's in place of glibc's, then GCC's own (stddef.h, stdarg.h, ...).
  -nostdinc)
foreach(dir IN LISTS search ITEMS ${MUSL_INCLUDE_DIR} ${gcc_include})
  list(APPEND musl_args -isystem ${dir})
endforeach()
list(APPEND musl_args
  -imacros ${musl_prereq}
  # musl's crt1.o, rcrt1.o, crti.o and crtn.o before glibc's; GCC still
  # picks the one that -static, -static-pie or -pie needs.
  -B${MUSL_LIBRARY_DIR}/
  # Debian has no libstdc++ built for musl: rather than link glibc's, link
  # none, so that code needing it fails to link. The program uses only the
  # C library.
  -nodefaultlibs)

# A compiler and a musl of different Debian releases may not link at all
# (Debian 12's riscv64 linker crashes on Debian 13's musl): that is said here,
# by the package to install, rather than by CMake's check of the compiler.
# Once, not again in each of CMake's checks, which read this file too.
get_property(musl_in_check GLOBAL PROPERTY IN_TRY_COMPILE)
if(NOT musl_in_check)
  set(musl_probe ${CMAKE_BINARY_DIR}/musl-link-probe)
  file(WRITE ${musl_probe}.cpp "int main() { return 0; }\n")
  execute_process(COMMAND ${musl_gxx} ${musl_args} -static ${musl_probe}.cpp -o ${musl_probe}
      -Wl,--start-group -lgcc -lgcc_eh -lc -Wl,--end-group
    RESULT_VARIABLE linked OUTPUT_VARIABLE why ERROR_VARIABLE why)
  file(REMOVE ${musl_probe} ${musl_probe}.cpp)
  if(NOT linked EQUAL 0)
    string(STRIP "${why}" why)
    string(REPLACE "\n" "; " why "${why}")
    makeincrementor_missing_tool_since("${MAKEINCREMENTOR_SINCE_DEBIAN}"
      "${musl_gxx} cannot link a program with musl for ${MAKEINCREMENTOR_MUSL_TRIPLE} (${why})"
      ${musl_gxx_package} linux)
  endif()
endif()

# As mandatory arguments of the compiler they reach every compile and link,
# CMake's own checks included, whatever CMAKE_CXX_FLAGS and
# CMAKE_EXE_LINKER_FLAGS say.
set(CMAKE_CXX_COMPILER ${musl_gxx} ${musl_args})
# musl's C library and GCC's support library end every link, as in GCC's
# own static link; CMake's rule is otherwise unchanged.
set(CMAKE_CXX_LINK_EXECUTABLE
  "<CMAKE_CXX_COMPILER> <FLAGS> <CMAKE_CXX_LINK_FLAGS> <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES> -Wl,--start-group -lgcc -lgcc_eh -lc -Wl,--end-group")

# A static program needs no loader and no library of the target: qemu runs it
# as it is, with no -L. A cache entry, as in cmake/linux-cross.cmake.
if(MAKEINCREMENTOR_QEMU)
  find_program(LINUX_MUSL_QEMU_PROGRAM ${MAKEINCREMENTOR_QEMU})
  if(LINUX_MUSL_QEMU_PROGRAM)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${LINUX_MUSL_QEMU_PROGRAM}
      CACHE STRING "The command that runs this build's programs on the build machine")
  endif()
endif()
