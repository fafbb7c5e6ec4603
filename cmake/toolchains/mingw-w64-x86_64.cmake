# The Windows edition, cross-built on Linux with mingw-w64 (the posix thread model, for std::thread and
# std::mutex) and run under Wine: ctest starts every test program through wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Debian's mingw-w64 libraries, and the static liblzma that scripts/install-windows-deps.sh builds
# (Debian has no mingw-w64 package of it; keep its prefix in step with the script's).
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 /opt/qiwu-mingw/liblzma-5.4.1)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The compiler's own runtime goes into every program, so that none needs a DLL of the compiler.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")

find_program(QIWU_WINE NAMES wine wine64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QIWU_WINE})

# zlib goes into the programs as well, so that they need no zlib DLL.
set(ZLIB_USE_STATIC_LIBS ON)
