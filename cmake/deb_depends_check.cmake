# Run by cpack after it has built a package and before it copies it out: a Debian package
# whose Depends came out empty is removed, so that it is never installed alone and broken.
if(CPACK_GENERATOR STREQUAL "DEB")
  foreach(package IN LISTS CPACK_PACKAGE_FILES)
    execute_process(COMMAND dpkg-deb --field ${package} Depends OUTPUT_VARIABLE depends
      OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(depends STREQUAL "")
      file(REMOVE ${package})
      message(FATAL_ERROR " the package has no Depends; not written")
    endif()
  endforeach()
endif()
