# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
# Writes the licence notices of the code that a statically linked program
# takes from other projects: the copyright file of each Debian package that
# owns an object file, or an archive member, that the linker put into the
# program, as the linker's map of the link lists them. The program's own
# objects, those under the build tree, need none. Beside them it writes the
# list of those packages for the release's SBOM (tools/release). GNU ld's
# map and lld's are read alike.
#
# usage: cmake -DMAP=FILE -DBUILD_DIR=DIR -DOUTPUT=FILE -DPACKAGES=FILE [-DCRLF=ON] [-DBUILT_ROOT=DIR]
#              -P third-party-notices.cmake
#   MAP        the map that the link wrote (ld -Map, or lld's for a
#              Windows program)
#   BUILD_DIR  the directory the link ran in, which relative names are from
#   OUTPUT     the notices to write, with CRLF line ends if CRLF is set
#   PACKAGES   the packages, one a line: the package, its architecture, its
#              version and its source package, separated by tabs, and for a
#              package built here a fifth field, "built"
#   BUILT_ROOT where a package built here from Debian's source was unpacked
#              (tools/build-musl), or the toolchain built here from
#              Debian's sources (tools/build-toolchain): no package
#              installed here owns its files, and its BUILT_FROM names each
#              package built as PACKAGES does, with the version of the
#              source it was built from. Where it names more than one, each
#              one's files are listed in share/doc/NAME/files, and the
#              members of its archives in share/doc/NAME/members, each
#              with its archive, after a tab.

foreach(name IN ITEMS MAP BUILD_DIR OUTPUT PACKAGES)
  if(NOT DEFINED ${name})
    message(FATAL_ERROR "third-party-notices.cmake: ${name} is not set")
  endif()
endforeach()

# The map's headings are in the linker's language, which is the builder's:
# its lines are told apart by their shape alone.
file(STRINGS ${MAP} lines)
set(inputs "")
set(members "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-f]+ [0-9a-f]+ +[0-9]+         ([^ ].*):\\([^()]*\\)$")
    # lld's map of a COFF link: a section that the link took, as
    # FILE:(SECTION) after its address, size and alignment, where FILE is an
    # object file as the link was given it, or an archive's member named
    # without its archive. A symbol's line has its name further in.
    set(input "${CMAKE_MATCH_1}")
    cmake_path(ABSOLUTE_PATH input BASE_DIRECTORY ${BUILD_DIR} NORMALIZE OUTPUT_VARIABLE file)
    if(EXISTS ${file} AND NOT IS_DIRECTORY ${file})
      list(APPEND inputs "${input}")
    else()
      list(APPEND members "${input}")
    endif()
  elseif(line MATCHES "^([^ (][^(]*\\.a)\\([^)]+\\)( |$)")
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

# The packages built here, and, where there are several, the package that
# built each of their files, and the archives that hold each member, by the
# hashes of their names.
set(built_packages "")
if(BUILT_ROOT)
  file(STRINGS ${BUILT_ROOT}/BUILT_FROM built_rows)
  if(NOT built_rows)
    message(FATAL_ERROR "third-party-notices.cmake: ${BUILT_ROOT}/BUILT_FROM names no package")
  endif()
  list(LENGTH built_rows built_count)
  foreach(row IN LISTS built_rows)
    if(NOT row MATCHES "^([^\t]+)\t([^\t]+)\t([^\t]+)\t([^\t]+)$")
      message(FATAL_ERROR "third-party-notices.cmake: ${BUILT_ROOT}/BUILT_FROM names no package")
    endif()
    set(name ${CMAKE_MATCH_1})
    set(package ${CMAKE_MATCH_1}:${CMAKE_MATCH_2})
    string(MAKE_C_IDENTIFIER ${package} key)
    set(version_of_${key} ${CMAKE_MATCH_3})
    set(source_of_${key} ${CMAKE_MATCH_4})
    list(APPEND built_packages ${package})
    if(built_count GREATER 1)
      foreach(listed IN ITEMS files members)
        if(NOT EXISTS ${BUILT_ROOT}/share/doc/${name}/${listed})
          message(FATAL_ERROR "third-party-notices.cmake: ${BUILT_ROOT} has no share/doc/${name}/${listed}")
        endif()
      endforeach()
      file(STRINGS ${BUILT_ROOT}/share/doc/${name}/files built_files)
      foreach(file IN LISTS built_files)
        string(MD5 hash "${file}")
        set(built_by_${hash} ${package})
      endforeach()
      file(STRINGS ${BUILT_ROOT}/share/doc/${name}/members built_members)
      foreach(entry IN LISTS built_members)
        if(entry MATCHES "^([^\t]+)\t([^\t]+)$")
          string(MD5 hash "${CMAKE_MATCH_1}")
          list(APPEND archives_of_${hash} ${CMAKE_MATCH_2})
        endif()
      endforeach()
    else()
      set(built_by_all ${package})
    endif()
  endforeach()
endif()

# A member that lld's map names is in an archive built here: every archive
# that has a member of that name is named, which names its package.
list(REMOVE_DUPLICATES members)
foreach(member IN LISTS members)
  string(MD5 hash "${member}")
  if(NOT archives_of_${hash})
    message(FATAL_ERROR "third-party-notices.cmake: ${MAP} names ${member}, which is neither a file nor "
      "a member of an archive built here: its licence notice cannot be found")
  endif()
  foreach(archive IN LISTS archives_of_${hash})
    list(APPEND inputs ${BUILT_ROOT}/${archive})
  endforeach()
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
# the package built here that it was unpacked from or that built it.
set(packages "")
foreach(file IN LISTS files)
  set(owner "")
  set(built_name "")
  if(BUILT_ROOT)
    cmake_path(IS_PREFIX BUILT_ROOT ${file} NORMALIZE built)
    if(built)
      cmake_path(RELATIVE_PATH file BASE_DIRECTORY ${BUILT_ROOT} OUTPUT_VARIABLE built_name)
      string(MD5 hash "${built_name}")
      if(built_by_all)
        set(owner ${built_by_all})
      elseif(built_by_${hash})
        set(owner ${built_by_${hash}})
      else()
        message(FATAL_ERROR "third-party-notices.cmake: no package built here owns ${file}, "
          "which the program contains: its licence notice cannot be found")
      endif()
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
  if(built_name)
    set(file /${built_name})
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
  list(FIND built_packages ${package} built_at)
  if(built_at GREATER -1)
    string(MAKE_C_IDENTIFIER ${package} key)
    string(REGEX REPLACE "^.*:" "" arch ${package})
    string(APPEND list "${name}\t${arch}\t${version_of_${key}}\t${source_of_${key}}\tbuilt\n")
    set(heading "${package}, built here from Debian's source package ${source_of_${key}} ${version_of_${key}}")
    # A package unpacked keeps its documents where Debian puts them; a
    # toolchain, in its own share/doc.
    set(copyright ${BUILT_ROOT}/usr/share/doc/${name}/copyright)
    if(NOT EXISTS ${copyright})
      set(copyright ${BUILT_ROOT}/share/doc/${name}/copyright)
    endif()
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
