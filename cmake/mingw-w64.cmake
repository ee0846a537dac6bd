# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
# Cross-builds a Windows console program with MinGW-w64 and, where Wine is
# installed, runs the cross-built tests under it. The target's preset gives
# MAKEINCREMENTOR_TRIPLE (MinGW-w64's triple, e.g. i686-w64-mingw32) and
# MAKEINCREMENTOR_PROCESSOR (as Windows names it: x86, AMD64).

include(${CMAKE_CURRENT_LIST_DIR}/toolchain-parameters.cmake)
makeincrementor_toolchain_parameters(REQUIRED MAKEINCREMENTOR_TRIPLE MAKEINCREMENTOR_PROCESSOR)
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${MAKEINCREMENTOR_PROCESSOR})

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
else()
  set(mingw_suffix -posix)
  string(REGEX REPLACE "-w64-mingw32$" "" mingw_package_arch ${MAKEINCREMENTOR_TRIPLE})
  string(REPLACE "_" "-" mingw_package_arch ${mingw_package_arch})
  set(mingw_package g++-mingw-w64-${mingw_package_arch}-posix)
  set(mingw_since "")
endif()
find_program(MINGW_CXX ${MAKEINCREMENTOR_TRIPLE}-g++${mingw_suffix})
if(NOT MINGW_CXX)
  makeincrementor_missing_tool_since("${mingw_since}" "${MAKEINCREMENTOR_TRIPLE}-g++${mingw_suffix} was not found"
    ${mingw_package} windows)
endif()
set(CMAKE_C_COMPILER ${MAKEINCREMENTOR_TRIPLE}-gcc${mingw_suffix})
set(CMAKE_CXX_COMPILER ${MINGW_CXX})

set(CMAKE_FIND_ROOT_PATH /usr/${MAKEINCREMENTOR_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Wine runs in the build tree and leaves the home folder alone: a Wine
# prefix of the build tree's own, and folders there for what Wine and the
# libraries it loads keep for a user. The cache holds the fonts that Wine
# loads: in an empty environment there is no home folder to find, and a
# normal user cannot write the system's font cache, so fontconfig would
# complain on the program's standard error. Wine's menu builder, which would
# write menu entries and file types for a desktop, stays off. The runtime
# folder serves no display: where the environment names none, Wine's Wayland
# driver (Wine 10, Debian 13) says so as an error on every start.
# Wine 10's wineboot and wineserver abort ("free(): invalid pointer") where
# TMPDIR is set, as in a build that has a temporary folder of its own: Wine
# runs without it.
# WINEDEBUG=-all keeps Wine's diagnostics off the programs' output. Debian's
# wine runs a 64-bit program with wine64 by itself. A cache entry, so that
# scripts can ask the build how it runs its programs.
find_program(WINE wine)
find_program(WINESERVER wineserver)
if(WINE AND WINESERVER)
  set(MAKEINCREMENTOR_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
  set(wine_environment
    env -u TMPDIR WINEPREFIX=${MAKEINCREMENTOR_WINEPREFIX} XDG_CACHE_HOME=${MAKEINCREMENTOR_WINEPREFIX}/cache
        XDG_CONFIG_HOME=${MAKEINCREMENTOR_WINEPREFIX}/config XDG_DATA_HOME=${MAKEINCREMENTOR_WINEPREFIX}/data
        XDG_RUNTIME_DIR=${MAKEINCREMENTOR_WINEPREFIX}/runtime
        WINEDLLOVERRIDES=winemenubuilder.exe=d WINEDEBUG=-all)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${wine_environment} ${WINE}
    CACHE STRING "The command that runs this build's programs on the build machine")
  # The server of the prefix, in the same environment.
  set(MAKEINCREMENTOR_WINESERVER ${wine_environment} ${WINESERVER})
endif()
