# One helper per kind of target, so every target gets the same warnings and sanitizer flags.

function(qiwu_warnings target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wpedantic -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual)
    if(QIWU_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

if(QIWU_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

# qiwu_library(<name> SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# A folder's library; its headers are included as "common/text/TextOps.h" and so on.
function(qiwu_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
    qiwu_warnings(${name})
endfunction()

# qiwu_test(<name> SOURCES ... LIBS ... [LABELS ...] [QT] [TIMEOUT seconds])
# One GoogleTest (or Qt Test) executable per unit, registered with CTest under its own name.
# LABELS "display" marks tests that need an X display. Tests listen on ports of their own, so they run
# in parallel.
function(qiwu_test name)
    cmake_parse_arguments(ARG "QT" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    if(ARG_QT)
        target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    else()
        target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
    endif()
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    qiwu_warnings(${name})
    add_test(NAME ${name} COMMAND ${name})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${ARG_LABELS}"
        ENVIRONMENT "QIWU_BIN_DIR=${CMAKE_BINARY_DIR}/bin;QIWU_TEST_BIN_DIR=${CMAKE_BINARY_DIR}/tests")
    # Tests on the one X display of a run take turns: windows of one test would otherwise cover or
    # take the focus from the windows of another.
    if("display" IN_LIST ARG_LABELS)
        set_tests_properties(${name} PROPERTIES RESOURCE_LOCK x_display)
    endif()
endfunction()
