# Builds the program against Debian's musl C library (musl-dev, which
# musl-tools depends on) with the system's GCC. Meant for a static build:
#   -DMAKEINCREMENTOR_STATIC=ON -DCMAKE_POSITION_INDEPENDENT_CODE=ON
# links a static PIE that needs no loader and no shared library.
#
# musl-gcc is not used: the driver rules it gives GCC drop libstdc++'s header
# directories, and it replaces GCC's link rules with ones that know nothing
# of -static-pie, which then quietly links a dynamic program. Here the driver
# keeps GCC's own rules and is only pointed at musl's headers, start files
# and libraries.

set(MUSL_TRIPLE x86_64-linux-musl)
set(MUSL_INCLUDE_DIR /usr/include/${MUSL_TRIPLE})
set(MUSL_LIBRARY_DIR /usr/lib/${MUSL_TRIPLE})
set(musl_gxx x86_64-linux-gnu-g++)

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

# As mandatory arguments of the compiler they reach every compile and link,
# CMake's own checks included, whatever CMAKE_CXX_FLAGS and
# CMAKE_EXE_LINKER_FLAGS say.
set(CMAKE_CXX_COMPILER ${musl_gxx} ${musl_args})
# musl's C library and GCC's support library end every link, as in GCC's
# own static link; CMake's rule is otherwise unchanged.
set(CMAKE_CXX_LINK_EXECUTABLE
  "<CMAKE_CXX_COMPILER> <FLAGS> <CMAKE_CXX_LINK_FLAGS> <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES> -Wl,--start-group -lgcc -lgcc_eh -lc -Wl,--end-group")
