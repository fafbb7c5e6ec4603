# Makes the Windows package of the build folder BUILD into a folder of its own and checks that the zip
# holds what a maker ships, and that the updater from it, alone in its folder, answers "--version" under Wine.
#   cmake -DBUILD=<build folder> -DWINE=<wine> -P WindowsPackageCheck.cmake
set(out ${BUILD}/package-check)
file(REMOVE_RECURSE ${out})
execute_process(COMMAND cpack --config ${BUILD}/CPackConfig.cmake -B ${out} RESULT_VARIABLE made
    OUTPUT_VARIABLE made_output ERROR_VARIABLE made_output)
if(NOT made EQUAL 0)
    message(FATAL_ERROR "cpack failed:\n${made_output}")
endif()
file(GLOB zips ${out}/*.zip)
list(LENGTH zips zip_count)
if(NOT zip_count EQUAL 1)
    message(FATAL_ERROR "expected one zip in ${out}, found: ${zips}")
endif()
file(ARCHIVE_EXTRACT INPUT ${zips} DESTINATION ${out}/unpacked)
file(GLOB top ${out}/unpacked/*)
file(GLOB packed RELATIVE ${top} ${top}/*)
list(SORT packed)
if(NOT packed STREQUAL "README-windows.md;up.ryx")
    message(FATAL_ERROR "the zip holds ${packed}, not up.ryx and README-windows.md")
endif()
file(READ ${top}/README-windows.md notes)
if(NOT notes MATCHES "^## The Windows edition")
    message(FATAL_ERROR "README-windows.md is not the README's Windows section")
endif()
# Unpacked alone, with nothing of the build beside it, the updater must load.
execute_process(COMMAND ${WINE} ${top}/up.ryx --version RESULT_VARIABLE answered OUTPUT_VARIABLE version
    ERROR_QUIET TIMEOUT 120)
if(NOT answered EQUAL 0 OR NOT version MATCHES "^up [0-9]")
    message(FATAL_ERROR "the packaged up.ryx did not answer --version (exit ${answered}): ${version}")
endif()
message(STATUS "${zips}: up.ryx, its DLLs and the notes; ${version}")
