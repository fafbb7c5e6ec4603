# cpp-httplib, for the demo server and the loopback servers of the tests: its own CMake package
# where one is installed; Debian ships a pkg-config file only.
find_package(httplib CONFIG QUIET)
if(NOT TARGET httplib::httplib)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(CPP_HTTPLIB REQUIRED IMPORTED_TARGET GLOBAL cpp-httplib)
    add_library(httplib::httplib ALIAS PkgConfig::CPP_HTTPLIB)
endif()
