# Read by cpack before it builds a package: the Debian package needs the tools that find its
# Depends, and cpack would otherwise leave the field empty without a word. Each tool=package.
set(deb_dependency_tools dpkg-shlibdeps=dpkg-dev file=file)

if(CPACK_GENERATOR STREQUAL "DEB")
  set(missing)
  foreach(entry IN LISTS deb_dependency_tools)
    string(REPLACE "=" ";" tool_and_package ${entry})
    list(GET tool_and_package 0 tool)
    list(GET tool_and_package 1 package)
    unset(found_tool) # find_program keeps a value already found
    find_program(found_tool ${tool} NO_CACHE NO_DEFAULT_PATH PATHS ENV PATH)
    if(NOT found_tool)
      list(APPEND missing "${tool} (package ${package})")
    endif()
  endforeach()
  if(missing)
    list(JOIN missing ", " missing)
    # cmake wraps a message into short lines unless it starts with a space.
    message(FATAL_ERROR " cannot find the package's Depends: missing ${missing}")
  endif()
endif()
