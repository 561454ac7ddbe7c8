# Embedded files: the build turns the files of some folders into a read-only
# table linked into a target (scripts/embed-files.py writes the assembly that
# includes the bytes and the C++ table of names).
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# tallowix_embed_files(target NAME name ROOT dir FUNCTION ns::function
#                      SYMBOL prefix FOLDERS folder...)
# Every file under ROOT/FOLDER becomes a record named by its path relative
# to ROOT; FUNCTION returns the table. New files are picked up at the next
# build.
function(tallowix_embed_files target)
  cmake_parse_arguments(ARG "" "NAME;ROOT;FUNCTION;SYMBOL" "FOLDERS" ${ARGN})
  set(files)
  foreach(folder ${ARG_FOLDERS})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS LIST_DIRECTORIES false "${ARG_ROOT}/${folder}/*")
    list(APPEND files ${found})
  endforeach()
  set(script ${PROJECT_SOURCE_DIR}/scripts/embed-files.py)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME})
  # The list of files, rewritten only when it changes: a removed file makes
  # the table out of date too.
  string(REPLACE ";" "\n" listing "${files}")
  file(CONFIGURE OUTPUT ${out}.files CONTENT "${listing}\n" @ONLY)
  add_custom_command(
    OUTPUT ${out}.cpp ${out}.s
    COMMAND ${Python3_EXECUTABLE} ${script} --root ${ARG_ROOT} --output ${out}
            --function ${ARG_FUNCTION} --symbol ${ARG_SYMBOL} ${ARG_FOLDERS}
    DEPENDS ${script} ${out}.files ${files}
    COMMENT "Embedding the files of ${ARG_ROOT}"
    VERBATIM)
  # The assembler reads the files themselves.
  set_source_files_properties(${out}.s PROPERTIES OBJECT_DEPENDS "${files}")
  target_sources(${target} PRIVATE ${out}.cpp ${out}.s)
endfunction()
