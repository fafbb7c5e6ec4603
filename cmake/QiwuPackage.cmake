# Installation and the Debian package. The programs, their starter and the maker's tools go to
# /opt/qiwu-platform; the desktop entry, the icons and the metainfo to /usr/share. Without a prefix of
# its own, "cmake --install" installs exactly what the package holds; `cpack -G DEB` in the build
# folder makes the package.
# The prefix and QIWU_PACKAGE_FOLDER are set in cmake/QiwuSettings.cmake, which compiles the
# installation's folder into the programs.
set(QIWU_PACKAGE_PATH "/${QIWU_PACKAGE_FOLDER}")
set(QIWU_PACKAGING_OUT ${PROJECT_BINARY_DIR}/packaging)

configure_file(packaging/qiwu-platform.in ${QIWU_PACKAGING_OUT}/qiwu-platform @ONLY)
configure_file(packaging/qiwu.ini.in ${QIWU_PACKAGING_OUT}/qiwu.ini @ONLY)
# The floor of release sequences the package and the demo install ship, in the form of the programs'
# own record "release.seq": the launcher's and the updater's units at the release they are built from.
set(QIWU_RELEASE_FLOOR ${QIWU_PACKAGING_OUT}/release.seq)
file(CONFIGURE OUTPUT ${QIWU_RELEASE_FLOOR}
    CONTENT "pt=@QIWU_RELEASE_SEQUENCE@\nup=@QIWU_RELEASE_SEQUENCE@\n" @ONLY NEWLINE_STYLE CRLF)
configure_file(packaging/qiwu-platform.desktop.in ${QIWU_PACKAGING_OUT}/qiwu-platform.desktop @ONLY)
configure_file(packaging/qiwu-platform.metainfo.xml.in
    ${QIWU_PACKAGING_OUT}/example.qiwu_apps.platform.metainfo.xml @ONLY)

# The hicolor icons, scaled down from the launcher's own 256-pixel window icon.
find_program(QIWU_MAGICK NAMES convert REQUIRED)
set(QIWU_ICON_SOURCE ${PROJECT_SOURCE_DIR}/platform/shell/images/window-icon@4x.png)
set(QIWU_ICON_SIZES 16 22 24 32 48 64 128 256)
set(QIWU_ICONS)
foreach(size ${QIWU_ICON_SIZES})
    set(icon ${QIWU_PACKAGING_OUT}/icons/hicolor/${size}x${size}/apps/qiwu-platform.png)
    add_custom_command(OUTPUT ${icon}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${QIWU_PACKAGING_OUT}/icons/hicolor/${size}x${size}/apps
        COMMAND ${QIWU_MAGICK} ${QIWU_ICON_SOURCE} -filter Lanczos -resize ${size}x${size} -strip ${icon}
        DEPENDS ${QIWU_ICON_SOURCE} VERBATIM)
    list(APPEND QIWU_ICONS ${icon})
endforeach()
add_custom_target(qiwu_desktop_icons ALL DEPENDS ${QIWU_ICONS})

install(TARGETS platform up RUNTIME DESTINATION ${QIWU_PACKAGE_FOLDER})
install(TARGETS qiwu-release qiwu-branding qiwu-demo-server RUNTIME DESTINATION ${QIWU_PACKAGE_FOLDER}/tools)
install(PROGRAMS ${QIWU_PACKAGING_OUT}/qiwu-platform DESTINATION ${QIWU_PACKAGE_FOLDER})
install(FILES ${QIWU_PACKAGING_OUT}/qiwu.ini ${QIWU_RELEASE_FLOOR} DESTINATION ${QIWU_PACKAGE_FOLDER})
install(FILES ${QIWU_PACKAGING_OUT}/qiwu-platform.desktop DESTINATION usr/share/applications)
install(FILES ${QIWU_PACKAGING_OUT}/example.qiwu_apps.platform.metainfo.xml DESTINATION usr/share/metainfo)
install(DIRECTORY ${QIWU_PACKAGING_OUT}/icons/ DESTINATION usr/share/icons)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qiwu-platform)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Qiwu")
set(CPACK_PACKAGE_CONTACT "Qiwu <support@qiwu-apps.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Application store and launcher for online-shop sellers")
set(CPACK_PACKAGE_DESCRIPTION "Lists, installs, updates and starts the tools of an online shop.
Each user gets an own copy of the programs in ~/.local/share/qiwu-platform on the first start.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# The libraries the programs link against, found by dpkg-shlibdeps; and what they load at run time
# without linking it: the browser engine's helper process and Qt's X11 platform plugin.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6webenginecore6-bin, qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-zenhei")
include(CPack)
