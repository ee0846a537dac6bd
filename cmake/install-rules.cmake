# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
# What `cmake --install` puts where. On Windows everything goes at the top of
# the prefix, as in the program's zip; elsewhere the layout is a Unix one, with
# the documents a Debian package carries.

set(packaging ${PROJECT_SOURCE_DIR}/packaging)

# A statically linked program contains code of the libraries it was linked
# with, and carries their licence notices: those of the Debian packages that
# the link map shows it took code from (cmake/third-party-notices.cmake).
# Installs them as NAME in DESTINATION; further arguments go to the script.
# The list of those packages, third-party-packages in the build tree, is for
# the release's SBOM.
function(makeincrementor_third_party_notices destination name)
  if(NOT MAKEINCREMENTOR_STATIC OR MSVC)
    return()
  endif()
  find_program(DPKG_QUERY dpkg-query)
  if(NOT DPKG_QUERY)
    # Elsewhere the program still builds; a release is made on Debian.
    message(WARNING "The licence notices of what a static program links are found from Debian's "
      "packages, with dpkg-query, which is not here: ${name} is not installed.")
    return()
  endif()
  set(link_map ${PROJECT_BINARY_DIR}/makeIncrementor.map)
  set(notices ${PROJECT_BINARY_DIR}/${name})
  set(packages ${PROJECT_BINARY_DIR}/third-party-packages)
  target_link_options(makeIncrementor PRIVATE LINKER:-Map=${link_map})
  set(script ${PROJECT_SOURCE_DIR}/cmake/third-party-notices.cmake)
  # A musl or a toolchain built here from Debian's sources is owned by no
  # package installed.
  set(built "")
  if(MAKEINCREMENTOR_MUSL_ROOT)
    set(built -DBUILT_ROOT=${MAKEINCREMENTOR_MUSL_ROOT})
  elseif(MAKEINCREMENTOR_TOOLCHAIN_ROOT)
    set(built -DBUILT_ROOT=${MAKEINCREMENTOR_TOOLCHAIN_ROOT})
  endif()
  add_custom_command(OUTPUT ${notices} ${packages}
    COMMAND ${CMAKE_COMMAND} -DMAP=${link_map} -DBUILD_DIR=${PROJECT_BINARY_DIR}
      -DOUTPUT=${notices} -DPACKAGES=${packages} ${built} ${ARGN} -P ${script}
    DEPENDS makeIncrementor ${script}
    COMMENT "Collecting the licence notices of what makeIncrementor links")
  add_custom_target(third-party-notices ALL DEPENDS ${notices})
  install(FILES ${notices} DESTINATION ${destination})
endfunction()

if(WIN32)
  # Text files a Windows user opens by double-clicking them, with the CRLF
  # line ends that every Windows editor reads.
  configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_BINARY_DIR}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  configure_file(${packaging}/windows/README.txt ${PROJECT_BINARY_DIR}/README.txt @ONLY NEWLINE_STYLE CRLF)
  install(TARGETS makeIncrementor RUNTIME DESTINATION .)
  install(FILES ${PROJECT_BINARY_DIR}/LICENSE.txt ${PROJECT_BINARY_DIR}/README.txt DESTINATION .)
  makeincrementor_third_party_notices(. THIRD-PARTY-NOTICES.txt -DCRLF=ON)
  return()
endif()

include(GNUInstallDirs)

install(TARGETS makeIncrementor)
if(CMAKE_OBJCOPY)
  # A stripped program keeps the compiler's .comment notes, which nothing reads.
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:makeIncrementor>\"
        COMMAND_ERROR_IS_FATAL ANY)
    endif()")
endif()

# Compresses a file for installing, the way Debian wants manual pages and
# changelogs: the most compression, and no name or time stamp in the header,
# so that the bytes depend on the content alone.
find_program(GZIP gzip REQUIRED)
function(makeincrementor_gzip input output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${GZIP} -9nc ${input} > ${output}
    DEPENDS ${input}
    COMMENT "Compressing ${output}")
endfunction()

set(man_page ${PROJECT_BINARY_DIR}/makeIncrementor.1)
configure_file(${packaging}/makeIncrementor.1.in ${man_page} @ONLY)
makeincrementor_gzip(${man_page} ${man_page}.gz)
makeincrementor_gzip(${packaging}/changelog ${PROJECT_BINARY_DIR}/changelog.gz)
add_custom_target(documents ALL DEPENDS ${man_page}.gz ${PROJECT_BINARY_DIR}/changelog.gz)

install(FILES ${man_page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${packaging}/copyright ${PROJECT_BINARY_DIR}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/makeincrementor)
makeincrementor_third_party_notices(${CMAKE_INSTALL_DATAROOTDIR}/doc/makeincrementor THIRD-PARTY-NOTICES)
