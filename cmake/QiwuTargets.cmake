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

# The fuzz build instruments every library for libFuzzer's coverage feedback; only the harnesses link
# its driver (qiwu_fuzzer below).
if(QIWU_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "QIWU_FUZZ needs clang (-DCMAKE_CXX_COMPILER=clang++)")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
        -fno-sanitize-recover=undefined)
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

# qiwu_test(<name> SOURCES ... LIBS ... [LABELS ...] [QT] [WEBENGINE] [TIMEOUT seconds]
#           [MAY_SKIP gtest-filter] [ENVIRONMENT NAME=value ...] [DEPENDS target ...])
# One GoogleTest (or Qt Test) executable per unit, registered with CTest under its own name.
# LABELS "display" marks tests that need an X display. Tests listen on ports of their own, so they run
# in parallel. QT builds a Qt Test program with its moc. WEBENGINE marks a test that runs the browser
# engine: it needs the display, and the engine's environment below. DEPENDS names the programs the
# test starts, built before it.
function(qiwu_test name)
    cmake_parse_arguments(ARG "QT;WEBENGINE" "TIMEOUT;MAY_SKIP" "SOURCES;LIBS;LABELS;ENVIRONMENT;DEPENDS"
        ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    if(ARG_QT)
        target_link_libraries(${name} PRIVATE ${ARG_LIBS})
        set_target_properties(${name} PROPERTIES AUTOMOC ON)
    else()
        target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
    endif()
    if(ARG_DEPENDS)
        add_dependencies(${name} ${ARG_DEPENDS})
    endif()
    if(ARG_WEBENGINE)
        # Under the sanitizers, Qt WebEngine's own allocations at exit are not ours to fix: its leaks are
        # suppressed, and the deletes of its engine whose size does not match the allocation are let pass.
        list(PREPEND ARG_ENVIRONMENT
            QT_QPA_PLATFORM=xcb QTWEBENGINE_DISABLE_SANDBOX=1 QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu
            LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/platform/shell/webengine-lsan.supp
            ASAN_OPTIONS=new_delete_type_mismatch=0)
        list(APPEND ARG_LABELS display)
        list(REMOVE_DUPLICATES ARG_LABELS)
    endif()
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    qiwu_warnings(${name})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    set(tests ${name})
    if(ARG_MAY_SKIP)
        # The cases of the GoogleTest filter MAY_SKIP skip where the system cannot show them
        # (GTEST_SKIP): they run as a CTest test of their own, <name>.MaySkip, which CTest counts as
        # skipped when they do, and the other cases as <name>.
        add_test(NAME ${name} COMMAND ${name} --gtest_filter=-${ARG_MAY_SKIP})
        add_test(NAME ${name}.MaySkip COMMAND ${name} --gtest_filter=${ARG_MAY_SKIP})
        set_tests_properties(${name}.MaySkip PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
        list(APPEND tests ${name}.MaySkip)
    else()
        add_test(NAME ${name} COMMAND ${name})
    endif()
    list(PREPEND ARG_ENVIRONMENT QIWU_BIN_DIR=${CMAKE_BINARY_DIR}/bin QIWU_TEST_BIN_DIR=${CMAKE_BINARY_DIR}/tests)
    set_tests_properties(${tests} PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${ARG_LABELS}"
        ENVIRONMENT "${ARG_ENVIRONMENT}")
    # Tests on the one X display of a run take turns: windows of one test would otherwise cover or
    # take the focus from the windows of another.
    if("display" IN_LIST ARG_LABELS)
        set_tests_properties(${tests} PROPERTIES RESOURCE_LOCK x_display)
    endif()
endfunction()

# qiwu_fuzzer(<name> SOURCES ... LIBS ...)
# One libFuzzer harness, registered with CTest under the label "fuzz": it runs for QIWU_FUZZ_SECONDS
# from the seeds and dictionary in tests/fuzz/<name>/ (corpus/, and <name>.dict), keeps what it learns
# in the build folder, and fails with each finding saved under fuzz-runs/<name>/findings/ there.
function(qiwu_fuzzer name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    qiwu_warnings(${name})
    set(seeds ${CMAKE_CURRENT_SOURCE_DIR}/${name})
    add_test(NAME ${name} COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/run-fuzzer.sh $<TARGET_FILE:${name}>
        ${seeds}/corpus ${seeds}/${name}.dict ${CMAKE_BINARY_DIR}/fuzz-runs/${name} ${QIWU_FUZZ_SECONDS})
    math(EXPR timeout "${QIWU_FUZZ_SECONDS} + 120")
    set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout} LABELS fuzz
        ENVIRONMENT "UBSAN_OPTIONS=print_stacktrace=1")
endfunction()
