# Writes the program version source: the project's version, plus the git description when the tree is a
# checkout. Run at every build (not only at configure time) so a new commit shows in --version, but the
# file is rewritten only when the text changes, so nothing recompiles for nothing.
#   -DBASE_VERSION=x.y.z -DSOURCE_DIR=... -DOUTPUT=.../program_version.cpp
set(version_text "${BASE_VERSION}")
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS "${SOURCE_DIR}/.git")
    execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" describe --always --dirty --tags
                    OUTPUT_VARIABLE git_description OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE git_result ERROR_QUIET)
    if(git_result EQUAL 0 AND NOT git_description STREQUAL "")
        string(REPLACE "-" "." git_description "${git_description}")
        set(version_text "${BASE_VERSION}+git.${git_description}")
    endif()
endif()
set(content "// Written by cmake/WriteVersion.cmake at build time.\n#include \"program_info/program_version.h\"\n\nnamespace brightmoor::program_info {\nconst char* const kProgramVersion = \"${version_text}\";\n}\n")
if(EXISTS "${OUTPUT}")
    file(READ "${OUTPUT}" old_content)
endif()
if(NOT "${old_content}" STREQUAL "${content}")
    file(WRITE "${OUTPUT}" "${content}")
endif()
