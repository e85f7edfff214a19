# Where "cmake --install" and the packages put Quorvane: the program, its desktop entry,
# its icons in the hicolor theme and its AppStream entry, named after the application id,
# its manual page, and its copyright and changelog where Debian looks for them.
include(GNUInstallDirs)

set(QUORVANE_RESOURCES_DIR ${CMAKE_SOURCE_DIR}/app/resources)

include(${CMAKE_CURRENT_LIST_DIR}/Platform.cmake)

install(TARGETS quorvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${QUORVANE_RESOURCES_DIR}/${QUORVANE_APP_ID}.desktop
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)

include(${CMAKE_CURRENT_LIST_DIR}/Releases.cmake)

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


# The licence goes where Debian looks for it, as its machine-readable copyright file, made
# from LICENSE itself: the copyright line, then the licence's text as a field's lines.
file(STRINGS ${CMAKE_SOURCE_DIR}/LICENSE quorvane_license_lines)
set(QUORVANE_LICENSE_TEXT "")
foreach(line IN LISTS quorvane_license_lines)
    if(line MATCHES "^Copyright \\(c\\) (.+)$")
        set(QUORVANE_COPYRIGHT "${CMAKE_MATCH_1}")
    elseif(DEFINED QUORVANE_COPYRIGHT AND (line OR QUORVANE_LICENSE_TEXT))
        if(line STREQUAL "")
            string(APPEND QUORVANE_LICENSE_TEXT " .\n")
        else()
            string(APPEND QUORVANE_LICENSE_TEXT " ${line}\n")
        endif()
    endif()
endforeach()
if(NOT QUORVANE_COPYRIGHT OR NOT QUORVANE_LICENSE_TEXT)
    message(FATAL_ERROR "LICENSE has no line 'Copyright (c) ...' followed by the licence")
endif()
string(STRIP "${QUORVANE_LICENSE_TEXT}" QUORVANE_LICENSE_TEXT)
set(QUORVANE_LICENSE_TEXT " ${QUORVANE_LICENSE_TEXT}")
configure_file(${QUORVANE_RESOURCES_DIR}/copyright.in ${CMAKE_BINARY_DIR}/copyright @ONLY)

# gzip -n leaves out the name and the time, so that the same text gives the same bytes.
find_program(QUORVANE_GZIP gzip REQUIRED)
configure_file(${QUORVANE_RESOURCES_DIR}/quorvane.1.in ${CMAKE_BINARY_DIR}/quorvane.1 @ONLY)
foreach(text quorvane.1 changelog)
    add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${text}.gz
        COMMAND ${QUORVANE_GZIP} -9 -n -c ${text} > ${text}.gz
        DEPENDS ${CMAKE_BINARY_DIR}/${text}
        WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
        VERBATIM)
endforeach()
add_custom_target(quorvane_docs ALL
    DEPENDS ${CMAKE_BINARY_DIR}/quorvane.1.gz ${CMAKE_BINARY_DIR}/changelog.gz)

install(FILES ${CMAKE_BINARY_DIR}/copyright ${CMAKE_BINARY_DIR}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/quorvane)
install(FILES ${CMAKE_BINARY_DIR}/quorvane.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
