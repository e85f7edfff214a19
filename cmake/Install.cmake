# Where "cmake --install" and the packages put Quorvane: the program, its desktop entry,
# its icons in the hicolor theme, its AppStream entry and its licence, all named after
# the application id.
include(GNUInstallDirs)

set(QUORVANE_APP_ID "org.quorvane.Quorvane" CACHE INTERNAL "Quorvane's reverse-DNS application id")
set(QUORVANE_HOMEPAGE_URL "https://quorvane.org" CACHE STRING "Quorvane's web page")
set(QUORVANE_RESOURCES_DIR ${CMAKE_SOURCE_DIR}/app/resources)

include(${CMAKE_CURRENT_LIST_DIR}/Platform.cmake)

install(TARGETS quorvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${QUORVANE_RESOURCES_DIR}/${QUORVANE_APP_ID}.desktop
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)

configure_file(${QUORVANE_RESOURCES_DIR}/${QUORVANE_APP_ID}.metainfo.xml.in
    ${CMAKE_BINARY_DIR}/${QUORVANE_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/${QUORVANE_APP_ID}.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)

foreach(size 32 48 64 128 256)
    install(FILES ${QUORVANE_RESOURCES_DIR}/quorvane-${size}.png
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/${size}x${size}/apps
        RENAME ${QUORVANE_APP_ID}.png)
endforeach()
install(FILES ${QUORVANE_RESOURCES_DIR}/quorvane.svg
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps
    RENAME ${QUORVANE_APP_ID}.svg)

install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/quorvane)
