# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
# Compiler and linker settings shared by the program and its tests. The build
# variant comes from CMakePresets.json: the hardening and optimisation flags
# themselves, and the options (sanitizers, static linking, the hardening that
# only newer compilers or some architectures have) that this file turns into
# flags for the target.

include(CheckLinkerFlag)
if(CMAKE_POSITION_INDEPENDENT_CODE)
  # Makes POSITION_INDEPENDENT_CODE link a position-independent executable.
  include(CheckPIESupported)
  check_pie_supported()
endif()
# A static position-independent program keeps address space layout
# randomisation: it is linked with -static-pie in place of -pie, where the C
# library has the start-up code for it. The linker is told what a static PIE
# is outright, as GCC's rules tell it on x86, arm64, ppc64el and s390x (and
# GCC 14's on riscv64): GCC's rules for 32-bit Arm, of GCC 12 and 14 alike,
# and GCC 12's for riscv64 have no case for -static-pie, and there it quietly
# links a dynamic PIE that asks for a loader.
set(static_pie OFF)
if(MAKEINCREMENTOR_STATIC AND CMAKE_POSITION_INDEPENDENT_CODE AND NOT MSVC)
  set(static_pie_options -static-pie -Wl,-static,-pie,--no-dynamic-linker,-z,text)
  check_linker_flag(CXX "${static_pie_options}" MAKEINCREMENTOR_HAVE_STATIC_PIE)
  if(MAKEINCREMENTOR_HAVE_STATIC_PIE)
    set(static_pie ON)
    set(CMAKE_CXX_LINK_OPTIONS_PIE ${static_pie_options})
  endif()
endif()
# A static program must run where there is no loader and no shared library.
# Only its headers tell: one that asks for a loader still starts on a machine
# that has it, the build machine or qemu's fallback to it among them. Every
# static ELF program is checked as it is linked, by the check that the
# release runs too (tools/binaries).
set(MAKEINCREMENTOR_CHECK_STATIC "")
if(MAKEINCREMENTOR_STATIC AND CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF")
  set(MAKEINCREMENTOR_CHECK_STATIC ${PROJECT_SOURCE_DIR}/tools/binaries)
  execute_process(COMMAND ${MAKEINCREMENTOR_CHECK_STATIC} ready
    RESULT_VARIABLE ready ERROR_VARIABLE why ERROR_STRIP_TRAILING_WHITESPACE)
  # A script that cannot start has no Python to run it.
  if(NOT ready MATCHES "^[0-9]+$")
    include(${PROJECT_SOURCE_DIR}/cmake/missing-tool.cmake)
    string(CONCAT what "The static programs are checked as they are linked, by "
      "tools/binaries, which cannot start here (${ready})")
    makeincrementor_missing_tool("${what}" python3-pyelftools linux)
  elseif(NOT ready EQUAL 0)
    message(FATAL_ERROR "The static programs are checked as they are linked, by "
      "tools/binaries, which cannot run here: ${why} ${ready}")
  endif()
endif()

# Hardening that only newer compilers and some architectures have; the
# hardened preset gives the flags that every supported compiler takes (and
# -Wformat beside -Werror=format-security, which GCC refuses without it).
set(hardening_compile_options "")
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-parameters.cmake)
# A cross build's architecture is its preset's; a build for this machine
# alone is of the row of its processor.
function(makeincrementor_control_flow variable)
  if(NOT MAKEINCREMENTOR_ARCH)
    makeincrementor_architecture_of("${CMAKE_SYSTEM_PROCESSOR}" MAKEINCREMENTOR_ARCH)
  endif()
  set(MAKEINCREMENTOR_CONTROL_FLOW "")
  if(MAKEINCREMENTOR_ARCH)
    makeincrementor_architecture(control_flow)
  endif()
  set(${variable} "${MAKEINCREMENTOR_CONTROL_FLOW}" PARENT_SCOPE)
endfunction()
if(MAKEINCREMENTOR_HARDENING AND NOT MSVC)
  include(CheckCXXCompilerFlag)
  # -ftrivial-auto-var-init=zero: automatic variables that the code leaves
  # uninitialised start as zero (Clang before 16 takes it only with an option
  # that says it will be removed: a build with such a Clang does without).
  # -fstrict-flex-arrays=3: only a trailing [] member is a flexible array, so
  # that _FORTIFY_SOURCE's bounds checks know the size of every other array
  # (GCC 13 and Clang 16 on).
  # A compiler without them is expected, not a fault: CMake's own words for
  # a check ("Failed") stay quiet, and the first configure says what the
  # build does instead.
  set(CMAKE_REQUIRED_QUIET ON)
  foreach(flag IN ITEMS -ftrivial-auto-var-init=zero -fstrict-flex-arrays=3)
    string(MAKE_C_IDENTIFIER "MAKEINCREMENTOR_HAVE${flag}" have_flag)
    set(checked_before OFF)
    if(DEFINED ${have_flag})
      set(checked_before ON)
    endif()
    check_cxx_compiler_flag(${flag} ${have_flag})
    if(${have_flag})
      list(APPEND hardening_compile_options ${flag})
    elseif(NOT checked_before)
      message(STATUS "Hardening: ${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION} does not take "
        "${flag}, as only newer compilers do: the build does without it")
    endif()
  endforeach()
  unset(CMAKE_REQUIRED_QUIET)
  # The control-flow protection of the processor, on Linux only, as its row
  # of architectures.json names it (control_flow): Intel CET's indirect
  # branch tracking and shadow stack on x86, pointer authentication and
  # branch target identification on arm64, none elsewhere.
  if(NOT WIN32)
    makeincrementor_control_flow(control_flow)
    list(APPEND hardening_compile_options ${control_flow})
  endif()
endif()

function(makeincrementor_configure target)
  target_compile_features(${target} PRIVATE cxx_std_20)
  set_target_properties(${target} PROPERTIES CXX_EXTENSIONS OFF)

  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 /permissive-)
    # std::strerror is standard C++; the program is single-threaded.
    target_compile_definitions(${target} PRIVATE _CRT_SECURE_NO_WARNINGS)
  else()
    # -Wformat=2 checks format strings that are not literals as well.
    target_compile_options(${target} PRIVATE
      -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow
      -Wformat=2 -Wimplicit-fallthrough)
  endif()

  target_compile_options(${target} PRIVATE ${hardening_compile_options})
  if(MINGW)
    # What Microsoft's linker gives a console program by default: address
    # space layout randomisation (all 64 bits of it for a 64-bit program),
    # data execution prevention and no Terminal Server compatibility shims.
    target_link_options(${target} PRIVATE LINKER:--dynamicbase,--nxcompat,--tsaware
      $<$<EQUAL:${CMAKE_SIZEOF_VOID_P},8>:LINKER:--high-entropy-va>)
  endif()

  if(MAKEINCREMENTOR_CHECK_STATIC)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${MAKEINCREMENTOR_CHECK_STATIC} check-static $<TARGET_FILE:${target}>
      VERBATIM)
  endif()
  if(MAKEINCREMENTOR_STATIC)
    if(MSVC)
      set_target_properties(${target} PROPERTIES
        MSVC_RUNTIME_LIBRARY "MultiThreaded$<$<CONFIG:Debug>:Debug>")
    elseif(NOT static_pie)
      target_link_options(${target} PRIVATE -static)
    endif()
  elseif(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF")
    # The program calls only the C library; without this the loader would map
    # and relocate the C++ runtime at every start for nothing.
    target_link_options(${target} PRIVATE LINKER:--as-needed)
  endif()

  if(MAKEINCREMENTOR_SANITIZE)
    if(MSVC)
      target_compile_options(${target} PRIVATE /fsanitize=address)
    else()
      set(sanitizers -fsanitize=address,undefined -fno-sanitize-recover=all)
      target_compile_options(${target} PRIVATE ${sanitizers} -fno-omit-frame-pointer)
      target_link_options(${target} PRIVATE ${sanitizers})
    endif()
  endif()
endfunction()
