# GoogleTest built from Debian's sources (package googletest) with the build's own compiler, for a
# cross build that has no GoogleTest of its target; the same targets as find_package(GTest) gives.
set(QIWU_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${QIWU_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
