# Compiled-in defaults of the settings. At run time "qiwu.ini" beside the programs, section
# "settings", overrides each of them key by key.
set(QIWU_UPDATE_HOST "update.qiwu-apps.example" CACHE STRING "Update server host (HTTP, port 8080 unless it carries one)")
set(QIWU_SITE_HOST "www.qiwu-apps.example" CACHE STRING "Maker's web site host, may carry a port")
set(QIWU_PAY_HOST "pay.qiwu-apps.example" CACHE STRING "Payment site host, may carry a port")
set(QIWU_SUPPORT_CONTACT "800000" CACHE STRING "Default support contact shown in the title")
# The key material of the branding file "reg.ryx": the reader and the maker's tool must agree on it.
set(QIWU_BRANDING_SEPARATOR "#QWRYX#" CACHE STRING "Branding file separator: 7 printable ASCII bytes")
set(QIWU_BRANDING_MARKER_KEY "2046" CACHE STRING "Branding marker key text: 4 ASCII digits")
set(QIWU_BRANDING_KEY_SUFFIX "qiwupt" CACHE STRING "Branding key suffix: 6 lower-case ASCII letters")
# What one download of the updater may bring at most, in bytes; a larger one fails.
set(QIWU_MAX_DOWNLOAD_BYTES "4294967296" CACHE STRING "Largest download of the updater, in bytes")
# How long the updater watches a newly installed program before it counts as started, in seconds: one
# that fails before then, or before it registers its window, has its previous version put back.
set(QIWU_START_WATCH_SECONDS "30" CACHE STRING "Seconds the updater watches a newly installed program")
# The maker's Ed25519 public keys that releases must be signed with: base64 of the raw 32 bytes, two
# separated by a comma during a key change. Empty: updates are not checked for a signature.
set(QIWU_RELEASE_KEYS "" CACHE STRING "Release signing public keys (base64, comma-separated); empty for unsigned updates")
# The sequence of the release these programs are built from: the demo's release tree is signed with
# it, and the package and the demo install ship it as their floor ("release.seq" with the launcher's
# and the updater's units), so that even their first start refuses a release signed before it. The
# maker sets it when building a release and signs that release's manifests with the same or a higher
# sequence ("qiwu-release --sequence N"); unset, it is the time this build folder was first
# configured, in seconds since 1970, as "qiwu-release" counts by default.
string(TIMESTAMP QIWU_FIRST_CONFIGURED "%s" UTC)
set(QIWU_RELEASE_SEQUENCE "${QIWU_FIRST_CONFIGURED}" CACHE STRING "Sequence of the release the programs are built from: the floor they ship")
string(LENGTH "${QIWU_RELEASE_SEQUENCE}" QIWU_RELEASE_SEQUENCE_DIGITS)
if(NOT QIWU_RELEASE_SEQUENCE MATCHES "^[0-9]+$" OR QIWU_RELEASE_SEQUENCE_DIGITS GREATER 19)
    message(FATAL_ERROR "QIWU_RELEASE_SEQUENCE must be a whole number of at most 19 digits")
endif()
# The language of Qt's own texts (standard buttons, dialogs, the browser panes' menus): every text of
# the programs is Chinese, so this does not follow the desktop's language.
set(QIWU_LOCALE "zh_CN" CACHE STRING "Locale of Qt's own texts, e.g. zh_CN")
if(NOT QIWU_LOCALE MATCHES "^[a-z][a-z](_[A-Z][A-Z])?$")
    message(FATAL_ERROR "QIWU_LOCALE must be a locale name like zh_CN")
endif()
# The network between the programs and the servers. Empty: libcurl's defaults (the system's certificate
# store; the proxy of http_proxy, https_proxy and no_proxy).
set(QIWU_PROXY "" CACHE STRING "Proxy for every request, http://[user:password@]host:port; empty for the environment's")
set(QIWU_CA_FILE "" CACHE STRING "PEM file of the certificate authorities HTTPS servers are checked against; empty for the system's")
# Where the package, and "cmake --install" with the prefix configured here, put the programs; compiled
# in, so that a user's own copy of the programs reads the release keys of "qiwu.ini" there and nowhere
# else. Without a prefix of its own, "cmake --install" installs exactly what the package holds.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
    set(CMAKE_INSTALL_PREFIX "/" CACHE PATH "Install prefix" FORCE)
endif()
set(QIWU_PACKAGE_FOLDER "opt/qiwu-platform")
cmake_path(APPEND CMAKE_INSTALL_PREFIX ${QIWU_PACKAGE_FOLDER} OUTPUT_VARIABLE QIWU_INSTALLATION_FOLDER)
cmake_path(NORMAL_PATH QIWU_INSTALLATION_FOLDER)
if(NOT QIWU_RELEASE_KEYS MATCHES "^[A-Za-z0-9+/=, ]*$")
    message(FATAL_ERROR "QIWU_RELEASE_KEYS must be base64 keys separated by commas")
endif()
if(NOT QIWU_START_WATCH_SECONDS MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "QIWU_START_WATCH_SECONDS must be a positive decimal number")
endif()
if(NOT QIWU_MAX_DOWNLOAD_BYTES MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "QIWU_MAX_DOWNLOAD_BYTES must be a positive decimal number")
endif()

configure_file(${CMAKE_CURRENT_LIST_DIR}/SettingsDefaults.h.in
    ${PROJECT_BINARY_DIR}/generated/SettingsDefaults.h @ONLY)
