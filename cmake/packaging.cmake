# Release packages, made by cpack from the install rules: a .deb and a .tar.gz
# on Linux, a .zip for Windows. Every file in them is dated from the commit
# being packaged (package-dates.cmake) and put in a canonical order
# (canonical-packages.cmake), so two builds of one commit give the same bytes.

set(CPACK_PACKAGE_NAME makeincrementor)
set(CPACK_PACKAGE_VENDOR "The makeIncrementor authors")
set(CPACK_PACKAGE_CONTACT "The makeIncrementor authors <makeincrementor@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "incrementor factory that hands out a plain function pointer")
set(CPACK_PACKAGE_DESCRIPTION [[
A console program that shows an incrementor factory handing out a plain
function pointer that captures nothing. It prints 13, 15 and 15: the
incrementor made for 3 adds 5 once the factory has been called for 5.]])
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_VERBATIM_VARIABLES ON)

if(WIN32)
  # The Windows program is linked stripped: binutils' strip would stamp the
  # time into it again.
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_STRIP_FILES ON)
  set(CPACK_GENERATOR DEB TGZ)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
endif()

set(CPACK_MAKEINCREMENTOR_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/package-dates.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/canonical-packages.cmake)

include(CPack)
