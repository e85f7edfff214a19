# "cpack -G DEB" in the build directory makes the release's .deb (named in cmake/Names.cmake)
# from the install rules in cmake/Install.cmake, with its dependencies worked out from the
# binary.
set(CPACK_VERBATIM_VARIABLES ON) # keeps the quotes in the description as they are
set(CPACK_PACKAGE_NAME quorvane)
set(CPACK_PACKAGE_VENDOR "The Quorvane developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Consult the I Ching by the three-coin method")
set(CPACK_PACKAGE_DESCRIPTION [=[Quorvane helps one person consult the I Ching by the three-coin method.
Six presses of "Toss Coins" cast a hexagram, which it names, draws and,
when lines move, changes, writing each consultation to the window and to
a dated log file. It gives no readings of its own.]=])
set(CPACK_PACKAGE_HOMEPAGE_URL ${QUORVANE_HOMEPAGE_URL})
set(CPACK_PACKAGE_CONTACT ${QUORVANE_CONTACT})
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
# Debian's modes, whatever the umask of the build.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME ${QUORVANE_RELEASE_DEB})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Besides the libraries the binary links: the faces the window is laid out for, the stand-ins
# for Times New Roman, Courier New and MS Sans Serif. Qt's X11 platform, which the window
# cannot open without, comes with libqt6gui6 itself in Debian 12 and 13 (qt6-qpa-plugins,
# which it recommends, holds only other platforms).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation, fonts-dejavu-core")
# File, Open Log File hands the log to xdg-open, the desktop's opener of files.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS xdg-utils)

if(UNIX AND NOT APPLE)
    set(CPACK_GENERATOR DEB)
endif()

include(CPack)
