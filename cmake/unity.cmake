# Unity builds: the files of one folder are compiled together, a few per
# translation unit. They share their headers (windows.h, the standard
# library, the engine), which cost far more to compile than the files
# themselves. scripts/check-unity.py checks before the build that the files
# of a folder can be compiled together: every file sees what the files
# before it in its unit defined at namespace scope, their anonymous
# namespaces are one namespace, and their macros stay defined.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
option(TALLOWIX_UNITY_SOURCES "Compile the program's files of each folder together" ON)
option(TALLOWIX_UNITY_TESTS "Compile the test files of each folder together" ON)
set(TALLOWIX_UNITY_FILES 10 CACHE STRING "At most this many files are compiled together")

# tallowix_unity(target ROOT dir HEADERS header... [PROGRAM] FILES source...):
# the files of each folder, in name order, in units of at most
# TALLOWIX_UNITY_FILES, after the check. ROOT is the tree whose headers the
# check reads with the files (HEADERS: those headers, for the check's
# dependencies). PROGRAM: the program's own files, whose names live in
# namespaces of their own, so only names of internal linkage must be
# unique in a folder (test files may share no name at namespace scope);
# TALLOWIX_UNITY_SOURCES turns them on, TALLOWIX_UNITY_TESTS the tests.
function(tallowix_unity target)
  cmake_parse_arguments(ARG "PROGRAM" "ROOT" "HEADERS;FILES" ${ARGN})
  set(sources ${ARG_FILES})
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}.unity-checked)
  # The list of files, rewritten only when it changes.
  set(listing ${CMAKE_CURRENT_BINARY_DIR}/${target}.unity-files)
  string(REPLACE ";" "\n" lines "${sources}")
  file(CONFIGURE OUTPUT ${listing} CONTENT "${lines}\n" @ONLY)
  if(ARG_PROGRAM)
    set(mode --sources)
    set(enabled ${TALLOWIX_UNITY_SOURCES})
    set(what "files")
  else()
    set(mode)
    set(enabled ${TALLOWIX_UNITY_TESTS})
    set(what "test files")
  endif()
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/check-unity.py ${mode}
            --stamp ${stamp} --root ${ARG_ROOT} --list ${listing}
    DEPENDS ${PROJECT_SOURCE_DIR}/scripts/check-unity.py ${listing} ${sources} ${ARG_HEADERS}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "Checking that the ${what} of ${target} can be compiled together"
    VERBATIM)
  add_custom_target(${target}_unity_check DEPENDS ${stamp})
  add_dependencies(${target} ${target}_unity_check)
  if(NOT enabled)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  set(folders)
  foreach(source ${sources})
    get_filename_component(folder ${source} DIRECTORY)
    list(APPEND folders ${folder})
  endforeach()
  list(REMOVE_DUPLICATES folders)
  foreach(folder ${folders})
    set(in_folder)
    foreach(source ${sources})
      get_filename_component(source_folder ${source} DIRECTORY)
      if(source_folder STREQUAL folder)
        list(APPEND in_folder ${source})
      endif()
    endforeach()
    list(SORT in_folder)
    list(LENGTH in_folder count)
    math(EXPR units "(${count} + ${TALLOWIX_UNITY_FILES} - 1) / ${TALLOWIX_UNITY_FILES}")
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${folder})
    string(MAKE_C_IDENTIFIER "${relative}" group)
    set(index 0)
    foreach(source ${in_folder})
      # Neighbours in name order share a unit; the units are of equal size.
      math(EXPR unit "${index} * ${units} / ${count}")
      set_source_files_properties(${source} PROPERTIES UNITY_GROUP ${group}_${unit})
      math(EXPR index "${index} + 1")
    endforeach()
  endforeach()
endfunction()
