# Compiler and linker settings shared by the program and its tests. Flags that
# make a build variant (hardening, optimisation) come from CMakePresets.json.

include(CheckLinkerFlag)
if(CMAKE_POSITION_INDEPENDENT_CODE)
  # Makes POSITION_INDEPENDENT_CODE link a position-independent executable.
  include(CheckPIESupported)
  check_pie_supported()
endif()
# A static position-independent program keeps address space layout
# randomisation: it is linked with -static-pie in place of -pie.
set(static_pie OFF)
if(MAKEINCREMENTOR_STATIC AND CMAKE_POSITION_INDEPENDENT_CODE AND NOT MSVC)
  check_linker_flag(CXX -static-pie MAKEINCREMENTOR_HAVE_STATIC_PIE)
  if(MAKEINCREMENTOR_HAVE_STATIC_PIE)
    set(static_pie ON)
    set(CMAKE_CXX_LINK_OPTIONS_PIE -static-pie)
  endif()
endif()

function(makeincrementor_configure target)
  target_compile_features(${target} PRIVATE cxx_std_20)
  set_target_properties(${target} PROPERTIES CXX_EXTENSIONS OFF)

  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 /permissive-
      $<$<BOOL:${MAKEINCREMENTOR_WERROR}>:/WX>)
    # std::strerror is standard C++; the program is single-threaded.
    target_compile_definitions(${target} PRIVATE _CRT_SECURE_NO_WARNINGS)
  else()
    target_compile_options(${target} PRIVATE
      -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow
      $<$<BOOL:${MAKEINCREMENTOR_WERROR}>:-Werror>)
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
