# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
# A target's configure preset is its one record: it names the toolchain file
# of its kind and gives that file the target's facts as cache variables
# (MAKEINCREMENTOR_TRIPLE and the rest). Each toolchain file says here which
# it needs: a missing one stops the configure, naming it, and CMake's own
# checks, which read the toolchain file again in projects of their own, are
# handed them all.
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
