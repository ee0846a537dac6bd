# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
# Cross-builds a Windows console program with MinGW-w64 and, where Wine is
# installed, runs the cross-built tests under it. The target's preset gives
# MAKEINCREMENTOR_ARCH, whose row of architectures.json names MinGW-w64's
# triple (e.g. i686-w64-mingw32) and the processor as Windows names it (x86,
# AMD64, ARM64).

include(${CMAKE_CURRENT_LIST_DIR}/toolchain-parameters.cmake)
makeincrementor_toolchain_parameters(REQUIRED MAKEINCREMENTOR_ARCH OPTIONAL MAKEINCREMENTOR_C_RUNTIME)
makeincrementor_architecture(mingw mingw_built windows)
# The C runtime is the target's choice: MAKEINCREMENTOR_C_RUNTIME=ucrt makes
# the triple MinGW-w64's for the Universal C Runtime.
set(MAKEINCREMENTOR_TRIPLE ${MAKEINCREMENTOR_MINGW}${MAKEINCREMENTOR_C_RUNTIME})
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${MAKEINCREMENTOR_WINDOWS})

# Debian has MinGW-w64's compilers for two C runtimes, told apart by the
# triple: one that ends in "ucrt" (x86_64-w64-mingw32ucrt) links the
# Universal C Runtime of Windows 10 and later, the others Microsoft's older
# msvcrt.dll. The POSIX thread model gives the C++ library the std::mutex
# that GoogleTest needs; the program links its runtime statically either
# way. For msvcrt it is one of two compilers, g++-mingw-w64-i686-posix for
# i686-w64-mingw32; for the UCRT, which Debian 13 has for x86_64 alone, the
# only one, g++-mingw-w64-ucrt64. A missing compiler is said before anything
# is compiled, by the Debian package that brings it.
include(${CMAKE_CURRENT_LIST_DIR}/missing-tool.cmake)
if(MAKEINCREMENTOR_TRIPLE MATCHES "ucrt$")
  if(NOT MAKEINCREMENTOR_TRIPLE STREQUAL "x86_64-w64-mingw32ucrt")
    makeincrementor_stop_with_this_error()
    set(CMAKE_CXX_COMPILER missing)
    message(FATAL_ERROR "Debian has MinGW-w64's compiler for the Universal C Runtime for x86_64 alone "
      "(x86_64-w64-mingw32ucrt), not for ${MAKEINCREMENTOR_TRIPLE}")
  endif()
  set(mingw_suffix "")
  set(mingw_package g++-mingw-w64-ucrt64)
  set(mingw_since 13)
elseif(MAKEINCREMENTOR_MINGW_BUILT)
  # Debian has no MinGW-w64 compiler for this processor (Windows on ARM64):
  # tools/build-toolchain builds one from Debian's sources, for clang, in the
  # build folder.
  set(mingw_suffix -posix)
  set(mingw_hints ${CMAKE_CURRENT_LIST_DIR}/../build/toolchains/${MAKEINCREMENTOR_TRIPLE}/bin)
else()
  set(mingw_suffix -posix)
  string(REGEX REPLACE "-w64-mingw32$" "" mingw_package_arch ${MAKEINCREMENTOR_TRIPLE})
  string(REPLACE "_" "-" mingw_package_arch ${mingw_package_arch})
  set(mingw_package g++-mingw-w64-${mingw_package_arch}-posix)
  set(mingw_since "")
endif()
find_program(MINGW_CXX ${MAKEINCREMENTOR_TRIPLE}-g++${mingw_suffix} HINTS ${mingw_hints})
if(NOT MINGW_CXX AND mingw_hints)
  makeincrementor_stop_with_this_error()
  message(FATAL_ERROR "${MAKEINCREMENTOR_TRIPLE}-g++${mingw_suffix} was not found: "
    "`tools/build-toolchain ${MAKEINCREMENTOR_TRIPLE}` builds it.")
elseif(NOT MINGW_CXX)
  makeincrementor_missing_tool_since("${mingw_since}" "${MAKEINCREMENTOR_TRIPLE}-g++${mingw_suffix} was not found"
    ${mingw_package} windows)
endif()
get_filename_component(mingw_bin ${MINGW_CXX} DIRECTORY)
set(CMAKE_C_COMPILER ${mingw_bin}/${MAKEINCREMENTOR_TRIPLE}-gcc${mingw_suffix})
set(CMAKE_CXX_COMPILER ${MINGW_CXX})
if(mingw_hints)
  # CMake looks for windres on the PATH alone.
  set(CMAKE_RC_COMPILER ${mingw_bin}/${MAKEINCREMENTOR_TRIPLE}-windres)
  # No Debian package owns what the program links from there: the toolchain
  # names the source packages it was built from (cmake/install-rules.cmake).
  get_filename_component(MAKEINCREMENTOR_TOOLCHAIN_ROOT ${mingw_bin} DIRECTORY)
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${MAKEINCREMENTOR_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Debian's Wine for arm64 runs Windows on ARM64 programs. A toolchain that
# tools/build-toolchain built for another processor than this machine's
# holds that processor's Wine, unpacked, which runs under qemu-aarch64
# (qemu-user) with the libraries unpacked with it (qemu-binfmt.sh): its WINE
# names the root of that Wine, Wine and its server.
set(wine_host "")
if(EXISTS "${MAKEINCREMENTOR_TOOLCHAIN_ROOT}/WINE")
  find_program(QEMU_AARCH64 qemu-aarch64)
  file(STRINGS ${MAKEINCREMENTOR_TOOLCHAIN_ROOT}/WINE wine_files)
  list(TRANSFORM wine_files PREPEND ${MAKEINCREMENTOR_TOOLCHAIN_ROOT}/)
  list(GET wine_files 0 wine_root)
  list(GET wine_files 1 WINE)
  list(GET wine_files 2 WINESERVER)
  set(wine_host sh ${CMAKE_CURRENT_LIST_DIR}/qemu-binfmt.sh ${wine_root})
else()
  find_program(WINE wine)
  find_program(WINESERVER wineserver)
endif()
# Wine runs the build's programs through wine.sh, in prefixes of the build
# tree's own. A cache entry, so that scripts can ask the build how it runs
# its programs.
if(WINE AND WINESERVER AND (NOT wine_host OR QEMU_AARCH64))
  # A build tree configured before wine.sh ran Wine itself, in one prefix.
  if(CMAKE_CROSSCOMPILING_EMULATOR MATCHES "(^|;)WINEPREFIX=")
    unset(CMAKE_CROSSCOMPILING_EMULATOR CACHE)
  endif()
  set(CMAKE_CROSSCOMPILING_EMULATOR ${wine_host} sh ${CMAKE_CURRENT_LIST_DIR}/wine.sh ${CMAKE_BINARY_DIR}/wine
    ${WINE} ${WINESERVER} CACHE STRING "The command that runs this build's programs on the build machine")
  set(MAKEINCREMENTOR_WINE ON)
endif()
