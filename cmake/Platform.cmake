# The Windows files that carry the version and the program's page, written once (project()
# and QUORVANE_HOMEPAGE_URL): the resources, the manifest, the portable program's README and
# the installer's source, made here in the build's app/resources.
set(QUORVANE_WINDOWS_FILES_DIR ${CMAKE_BINARY_DIR}/app/resources)
foreach(file quorvane.rc quorvane.manifest README-windows.txt quorvane.wxs)
    configure_file(${QUORVANE_RESOURCES_DIR}/${file}.in ${QUORVANE_WINDOWS_FILES_DIR}/${file} @ONLY)
endforeach()

# What the program needs on Windows: a GUI-subsystem executable (no console window) that
# carries its icon, version information and manifest from quorvane.rc.
if(WIN32)
    enable_language(RC)
    set(quorvane_rc ${QUORVANE_WINDOWS_FILES_DIR}/quorvane.rc)
    target_sources(quorvane PRIVATE ${quorvane_rc})
    # The .rc names quorvane.manifest, made beside it, and quorvane.ico, in the source.
    # The properties must reach the folder where the target is made, app/.
    set_source_files_properties(${quorvane_rc} TARGET_DIRECTORY quorvane PROPERTIES
        INCLUDE_DIRECTORIES "${QUORVANE_RESOURCES_DIR};${QUORVANE_WINDOWS_FILES_DIR}"
        OBJECT_DEPENDS "${QUORVANE_RESOURCES_DIR}/quorvane.ico;${QUORVANE_WINDOWS_FILES_DIR}/quorvane.manifest")
    set_target_properties(quorvane PROPERTIES WIN32_EXECUTABLE ON)
    if(MSVC)
        # The manifest is embedded by the .rc; the linker must not add a second one.
        target_link_options(quorvane PRIVATE /MANIFEST:NO)
    endif()
endif()
