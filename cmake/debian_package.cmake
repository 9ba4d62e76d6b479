# The Debian package (cpack -G DEB): its control fields, the copyright and changelog it
# carries, and the checks that stop cpack before it writes a package without its Depends.
# The package version and its maintainer come from the newest entry of packaging/changelog.

file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog changelog)
list(GET changelog 0 newest_entry)
if(NOT newest_entry MATCHES "^tileview \\(([^-]+)-([0-9]+)\\)")
  message(FATAL_ERROR "packaging/changelog: no 'tileview (VERSION-RELEASE)' on its first line")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "packaging/changelog is at ${CMAKE_MATCH_1}, the project at ${PROJECT_VERSION}")
endif()
set(CPACK_DEBIAN_PACKAGE_RELEASE ${CMAKE_MATCH_2})
list(FILTER changelog INCLUDE REGEX "^ -- ")
list(GET changelog 0 newest_signature)
string(REGEX REPLACE "^ -- (.*>)  .*" "\\1" CPACK_PACKAGE_CONTACT "${newest_signature}")

# The machine-readable copyright file, from LICENSE: its copyright line and its terms.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
if(NOT licence MATCHES "Copyright \\(c\\) ([^\n]+)")
  message(FATAL_ERROR "LICENSE: no 'Copyright (c) YEAR HOLDERS' line")
endif()
set(copyright_holders ${CMAKE_MATCH_1})
string(REGEX REPLACE "^.*Copyright \\(c\\) [^\n]+\n\n" "" licence_terms "${licence}")
string(STRIP "${licence_terms}" licence_terms)
string(REGEX REPLACE "\n\n" "\n.\n" licence_text " ${licence_terms}")
string(REPLACE "\n" "\n " licence_text "${licence_text}")
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in ${CMAKE_BINARY_DIR}/copyright @ONLY)

configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog ${CMAKE_BINARY_DIR}/changelog.Debian
  COPYONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/changelog.Debian.gz
  COMMAND gzip -9nkf ${CMAKE_BINARY_DIR}/changelog.Debian
  DEPENDS ${CMAKE_BINARY_DIR}/changelog.Debian
  COMMENT "Compressing the package changelog")
add_custom_target(package_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/changelog.Debian.gz)
# Only the package carries these: `cmake --install` leaves them out, cpack puts them in.
install(FILES ${CMAKE_BINARY_DIR}/copyright ${CMAKE_BINARY_DIR}/changelog.Debian.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/tileview.lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME tileview
  COMPONENT debian EXCLUDE_FROM_ALL)
set(CPACK_INSTALL_CMAKE_PROJECTS
  ${CMAKE_BINARY_DIR} tileview Unspecified / ${CMAKE_BINARY_DIR} tileview debian /)

set(CPACK_PACKAGE_NAME tileview)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "viewer for raw 2-bit tile graphics in ROM images")
# Lines as they go into the control file, each under 80 characters.
set(CPACK_PACKAGE_DESCRIPTION "\
tileview shows the raw 2-bit-per-pixel 8 x 8 tile graphics inside ROM image
files: a page of tiles in four greys, stepped by a byte, a tile, a row or a
page with single keys until the grid falls into phase with the data. The
number of tile rows and columns changes with a key, so that shapes larger
than one tile line up.

Each page is read afresh from the file, so an image that another program
rebuilds shows its new bytes at the next key.")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Before the package: the tools that find its Depends. After it: no package without Depends.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/deb_tools_check.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb_depends_check.cmake)
include(CPack)
