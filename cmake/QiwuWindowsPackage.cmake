# What a maker ships of the Windows edition: `cpack` in the Windows build folder makes a zip of the
# updater "up.ryx", which needs no DLL beside it (the compiler's runtime, zlib, liblzma and libgcrypt
# are linked in), and the README's notes on the Windows edition.
install(TARGETS up RUNTIME DESTINATION .)

# The notes are the README's own section, cut out at configure time, so that they never differ.
file(READ ${PROJECT_SOURCE_DIR}/README.md QIWU_README)
string(FIND "${QIWU_README}" "\n## The Windows edition\n" QIWU_WINDOWS_NOTES_START)
if(QIWU_WINDOWS_NOTES_START EQUAL -1)
    message(FATAL_ERROR "README.md has no section \"The Windows edition\" for the Windows package")
endif()
math(EXPR QIWU_WINDOWS_NOTES_START "${QIWU_WINDOWS_NOTES_START} + 1")
string(SUBSTRING "${QIWU_README}" ${QIWU_WINDOWS_NOTES_START} -1 QIWU_WINDOWS_NOTES)
string(FIND "${QIWU_WINDOWS_NOTES}" "\n## " QIWU_WINDOWS_NOTES_END)
string(SUBSTRING "${QIWU_WINDOWS_NOTES}" 0 ${QIWU_WINDOWS_NOTES_END} QIWU_WINDOWS_NOTES)
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/packaging/README-windows.md CONTENT "${QIWU_WINDOWS_NOTES}\n"
    NEWLINE_STYLE CRLF)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/README.md)
install(FILES ${PROJECT_BINARY_DIR}/packaging/README-windows.md DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME qiwu-updater)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Qiwu")
set(CPACK_SYSTEM_NAME windows-x86_64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
# The build keeps its debugging information; what ships goes without it.
set(CPACK_STRIP_FILES ON)
include(CPack)
