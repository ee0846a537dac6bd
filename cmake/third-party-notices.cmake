# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
# Writes the licence notices of the code that a statically linked program
# takes from other projects: the copyright file of each Debian package that
# owns an object file, or an archive member, that the linker put into the
# program, as the linker's map of the link lists them. The program's own
# objects, those under the build tree, need none. Beside them it writes the
# list of those packages for the release's SBOM (tools/release).
#
# usage: cmake -DMAP=FILE -DBUILD_DIR=DIR -DOUTPUT=FILE -DPACKAGES=FILE [-DCRLF=ON] [-DBUILT_ROOT=DIR]
#              -P third-party-notices.cmake
#   MAP        the map that the link wrote (ld -Map)
#   BUILD_DIR  the directory the link ran in, which relative names are from
#   OUTPUT     the notices to write, with CRLF line ends if CRLF is set
#   PACKAGES   the packages, one a line: the package, its architecture, its
#              version and its source package, separated by tabs, and for a
#              package built here a fifth field, "built"
#   BUILT_ROOT where a package built here from Debian's source was unpacked
#              (tools/build-musl): no package installed here owns its
#              files, and its BUILT_FROM names it as PACKAGES does, with
#              the version of the source it was built from

foreach(name IN ITEMS MAP BUILD_DIR OUTPUT PACKAGES)
  if(NOT DEFINED ${name})
    message(FATAL_ERROR "third-party-notices.cmake: ${name} is not set")
  endif()
endforeach()

# The map's headings are in the linker's language, which is the builder's:
# its lines are told apart by their shape alone.
file(STRINGS ${MAP} lines)
set(inputs "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ (][^(]*\\.a)\\([^)]+\\)( |$)")
    # An archive member that the link took, ARCHIVE(MEMBER) at the start of
    # its line, before (or above) the reference that took it.
    list(APPEND inputs "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^LOAD (.+)$")
    # An object file, linked whole. An archive named here was only searched;
    # the members taken from it are listed above. Some LOAD lines name the
    # linker's own pieces ("linker stubs"), which are not files.
    set(input "${CMAKE_MATCH_1}")
    if(NOT input MATCHES "\\.a$")
      list(APPEND inputs "${input}")
    endif()
  endif()
endforeach()

cmake_path(ABSOLUTE_PATH BUILD_DIR NORMALIZE OUTPUT_VARIABLE build_dir)
set(files "")
foreach(input IN LISTS inputs)
  cmake_path(ABSOLUTE_PATH input BASE_DIRECTORY ${build_dir} NORMALIZE OUTPUT_VARIABLE file)
  cmake_path(IS_PREFIX build_dir ${file} own)
  if(EXISTS ${file} AND NOT IS_DIRECTORY ${file} AND NOT own)
    list(APPEND files ${file})
  endif()
endforeach()
list(REMOVE_DUPLICATES files)
list(SORT files)
if(NOT files)
  message(FATAL_ERROR "third-party-notices.cmake: ${MAP} names no file that the link took")
endif()

# The package that owns each file, by the name dpkg knows it under: the name
# as the linker gave it, made absolute, or else the file it links to; or
# the package built here that it was unpacked from.
set(built_fields "")
if(BUILT_ROOT)
  file(STRINGS ${BUILT_ROOT}/BUILT_FROM built_fields)
  if(NOT built_fields MATCHES "^[^\t]+\t[^\t]+\t[^\t]+\t[^\t]+$")
    message(FATAL_ERROR "third-party-notices.cmake: ${BUILT_ROOT}/BUILT_FROM names no package")
  endif()
  string(REPLACE "\t" ";" built_fields "${built_fields}")
  list(GET built_fields 0 built_name)
  list(GET built_fields 1 built_arch)
  set(built_package ${built_name}:${built_arch})
endif()

set(packages "")
foreach(file IN LISTS files)
  set(owner "")
  if(BUILT_ROOT)
    cmake_path(IS_PREFIX BUILT_ROOT ${file} NORMALIZE built)
    if(built)
      set(owner ${built_package})
    endif()
  endif()
  file(REAL_PATH ${file} real)
  foreach(name IN LISTS file real)
    if(owner)
      break()
    endif()
    execute_process(COMMAND dpkg-query --search ${name}
      OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    # Lines of "PACKAGE[:ARCH][, ...]: NAME"; a diverted file has others too.
    string(REPLACE "\n" ";" found "${found}")
    foreach(entry IN LISTS found)
      # The entry for this name ends with it; what comes before is the owner.
      string(FIND "${entry}" ": ${name}" at REVERSE)
      string(LENGTH "${entry}" length)
      string(LENGTH ": ${name}" tail)
      math(EXPR end "${at} + ${tail}")
      if(at GREATER 0 AND end EQUAL length)
        string(SUBSTRING "${entry}" 0 ${at} owner)
      endif()
    endforeach()
    if(owner)
      break()
    endif()
  endforeach()
  if(NOT owner OR owner MATCHES ",")
    message(FATAL_ERROR "third-party-notices.cmake: no one Debian package owns ${file}, "
      "which the program contains: its licence notice cannot be found")
  endif()
  string(MAKE_C_IDENTIFIER ${owner} key)
  # A file built here is named where its package puts it, not by the build
  # tree's folder, which is the builder's and differs from build to build.
  if(BUILT_ROOT AND owner STREQUAL built_package)
    cmake_path(RELATIVE_PATH file BASE_DIRECTORY ${BUILT_ROOT} OUTPUT_VARIABLE file)
    set(file /${file})
  endif()
  list(APPEND files_of_${key} ${file})
  list(APPEND packages ${owner})
endforeach()
list(REMOVE_DUPLICATES packages)
list(SORT packages)

string(CONCAT text
  "makeIncrementor contains code from the libraries it was linked with, whose\n"
  "licences ask that their notices go with every copy. For each Debian package\n"
  "that the code came from, below are the files it came from and the package's\n"
  "copyright file, as Debian ships it.\n")
set(rule "==============================================================================")
set(list "")
foreach(package IN LISTS packages)
  string(REGEX REPLACE ":.*" "" name ${package})
  set(heading ${package})
  if(BUILT_ROOT AND package STREQUAL built_package)
    list(GET built_fields 2 built_version)
    list(GET built_fields 3 built_source)
    string(APPEND list "${name}\t${built_arch}\t${built_version}\t${built_source}\tbuilt\n")
    set(heading "${package}, built here from Debian's source package ${built_source} ${built_version}")
    set(copyright ${BUILT_ROOT}/usr/share/doc/${name}/copyright)
  else()
    execute_process(COMMAND dpkg-query --show "--showformat=\${Package}\t\${Architecture}\t\${Version}\t\${source:Package}\n"
        ${package}
      OUTPUT_VARIABLE fields RESULT_VARIABLE status)
    if(NOT status EQUAL 0 OR NOT fields MATCHES "^[^\t\n]+\t[^\t\n]+\t[^\t\n]+\t[^\t\n]+\n$")
      message(FATAL_ERROR "third-party-notices.cmake: dpkg-query gives no version of ${package}")
    endif()
    string(APPEND list "${fields}")
    set(copyright /usr/share/doc/${name}/copyright)
  endif()
  if(NOT EXISTS ${copyright})
    message(FATAL_ERROR "third-party-notices.cmake: ${package} has no ${copyright}")
  endif()
  file(READ ${copyright} notice)
  string(MAKE_C_IDENTIFIER ${package} key)
  list(JOIN files_of_${key} "\n  " taken)
  string(APPEND text "\n${rule}\n${heading}\n  ${taken}\n${rule}\n\n${notice}")
endforeach()

if(CRLF)
  string(REPLACE "\n" "\r\n" text "${text}")
endif()
file(WRITE ${OUTPUT} "${text}")
file(WRITE ${PACKAGES} "${list}")
