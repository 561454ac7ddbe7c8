# Header-only libraries come from Debian's packages. The cross compiler must not
# see the host's whole /usr/include, so a build-tree folder links just those
# library folders.
set(TALLOWIX_HOST_INCLUDE ${CMAKE_BINARY_DIR}/host-include)
file(MAKE_DIRECTORY ${TALLOWIX_HOST_INCLUDE})
foreach(dep nlohmann fmt)
  if(NOT EXISTS /usr/include/${dep})
    message(FATAL_ERROR "/usr/include/${dep} is missing: run scripts/setup-deps.sh")
  endif()
  if(NOT EXISTS ${TALLOWIX_HOST_INCLUDE}/${dep})
    file(CREATE_LINK /usr/include/${dep} ${TALLOWIX_HOST_INCLUDE}/${dep} SYMBOLIC)
  endif()
endforeach()

add_library(tallowix_header_deps INTERFACE)
target_include_directories(tallowix_header_deps SYSTEM INTERFACE ${TALLOWIX_HOST_INCLUDE})
