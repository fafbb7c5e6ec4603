# Fails when a file of one program folder (platform/, updater/, tools/, demo/) includes a header of
# another, or its CMakeLists.txt names a library of another (qiwu_<folder>_...): the programs and the
# tools meet only through common/.
#   cmake -DSOURCE_DIR=<tree> -P CheckFolderIncludes.cmake
if(NOT SOURCE_DIR)
    message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

set(program_folders platform updater tools demo)
set(violations "")
foreach(folder IN LISTS program_folders)
    file(GLOB_RECURSE sources LIST_DIRECTORIES false
        "${SOURCE_DIR}/${folder}/*.cpp" "${SOURCE_DIR}/${folder}/*.h")
    foreach(source IN LISTS sources)
        file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
        foreach(line IN LISTS includes)
            string(REGEX MATCH "[\"<]([^\">]*)[\">]" ignored "${line}")
            set(header "${CMAKE_MATCH_1}")
            foreach(other IN LISTS program_folders)
                if(NOT other STREQUAL folder AND header MATCHES "^${other}/")
                    file(RELATIVE_PATH shown "${SOURCE_DIR}" "${source}")
                    string(APPEND violations "  ${shown}: ${header}\n")
                endif()
            endforeach()
        endforeach()
    endforeach()

    file(GLOB_RECURSE build_files LIST_DIRECTORIES false "${SOURCE_DIR}/${folder}/CMakeLists.txt")
    foreach(build_file IN LISTS build_files)
        file(STRINGS "${build_file}" lines)
        foreach(line IN LISTS lines)
            string(REGEX REPLACE "#.*" "" code "${line}")
            foreach(other IN LISTS program_folders)
                if(NOT other STREQUAL folder AND code MATCHES "qiwu_${other}_[A-Za-z0-9_]*")
                    file(RELATIVE_PATH shown "${SOURCE_DIR}" "${build_file}")
                    string(APPEND violations "  ${shown}: links ${CMAKE_MATCH_0}\n")
                endif()
            endforeach()
        endforeach()
    endforeach()
endforeach()

if(violations)
    message(FATAL_ERROR "Program folders include or link each other; share through common/ instead:\n"
        "${violations}")
endif()
message(STATUS "Every program folder includes and links only common/ and itself.")
