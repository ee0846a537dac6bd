# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
# A target is its configure preset: it names its toolchain file and gives
# that file the target's architecture as a cache variable
# (MAKEINCREMENTOR_ARCH, Debian's name of it), and what else the toolchain
# asks. Each toolchain file says here which it needs: a missing one stops the
# configure, naming it, and CMake's own checks, which read the toolchain file
# again in projects of their own, are handed them all.
macro(makeincrementor_toolchain_parameters)
  cmake_parse_arguments(parameters "" "" "REQUIRED;OPTIONAL" ${ARGN})
  foreach(parameter IN LISTS parameters_REQUIRED)
    if("${${parameter}}" STREQUAL "")
      message(FATAL_ERROR "${CMAKE_CURRENT_LIST_FILE} needs ${parameter}: configure with a preset "
        "of CMakePresets.json that uses it, or give it with -D${parameter}=...")
    endif()
  endforeach()
  list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ${parameters_REQUIRED} ${parameters_OPTIONAL})
endmacro()

# The architecture's names, each in its vocabulary, from its row of
# architectures.json, which holds every name of a processor that the project
# uses: each field asked for sets MAKEINCREMENTOR_<FIELD> (upper case), empty
# where the row has none. An architecture with no row stops the configure.
function(makeincrementor_architecture)
  file(READ ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/architectures.json table)
  string(JSON row ERROR_VARIABLE missing GET "${table}" "${MAKEINCREMENTOR_ARCH}")
  if(missing)
    message(FATAL_ERROR "cmake/architectures.json has no row for the architecture ${MAKEINCREMENTOR_ARCH} "
      "(MAKEINCREMENTOR_ARCH)")
  endif()
  foreach(field IN LISTS ARGN)
    string(JSON value ERROR_VARIABLE absent GET "${row}" ${field})
    if(absent)
      set(value "")
    endif()
    string(TOUPPER ${field} name)
    set(MAKEINCREMENTOR_${name} "${value}" PARENT_SCOPE)
  endforeach()
endfunction()

# The architecture whose row names this processor as `uname -m` says it, or
# none: a build for this machine alone has no MAKEINCREMENTOR_ARCH.
function(makeincrementor_architecture_of processor variable)
  file(READ ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/architectures.json table)
  string(JSON count LENGTH "${table}")
  math(EXPR last "${count} - 1")
  foreach(index RANGE ${last})
    string(JSON name MEMBER "${table}" ${index})
    string(JSON uname ERROR_VARIABLE absent GET "${table}" ${name} uname)
    if(uname STREQUAL processor)
      set(${variable} ${name} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${variable} "" PARENT_SCOPE)
endfunction()
