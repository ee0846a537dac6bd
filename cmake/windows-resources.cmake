# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
# The Windows program's version information and manifest, compiled into it by
# the resource compiler (windres with MinGW-w64). The version is project()'s.

enable_language(RC)

set(manifest ${PROJECT_SOURCE_DIR}/packaging/windows/makeIncrementor.manifest)
set(resources ${PROJECT_BINARY_DIR}/makeIncrementor.rc)
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/makeIncrementor.rc.in ${resources} @ONLY)
set_source_files_properties(${resources} PROPERTIES OBJECT_DEPENDS ${manifest})
target_sources(makeIncrementor PRIVATE ${resources})

if(MSVC)
  # The resources carry the manifest; the linker would add a second one.
  target_link_options(makeIncrementor PRIVATE /MANIFEST:NO)
endif()
