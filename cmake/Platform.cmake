# What the program needs on Windows: a GUI-subsystem executable (no console window) that
# carries its icon, version information and manifest from app/resources/quorvane.rc.
if(WIN32)
    enable_language(RC)
    set(quorvane_rc ${CMAKE_SOURCE_DIR}/app/resources/quorvane.rc)
    target_sources(quorvane PRIVATE ${quorvane_rc})
    # The .rc names quorvane.ico and quorvane.manifest relative to its own folder. The
    # properties must reach the folder where the target is made, app/.
    set_source_files_properties(${quorvane_rc} TARGET_DIRECTORY quorvane PROPERTIES
        INCLUDE_DIRECTORIES ${CMAKE_SOURCE_DIR}/app/resources
        OBJECT_DEPENDS "${CMAKE_SOURCE_DIR}/app/resources/quorvane.ico;${CMAKE_SOURCE_DIR}/app/resources/quorvane.manifest")
    set_target_properties(quorvane PROPERTIES WIN32_EXECUTABLE ON)
    if(MSVC)
        # The manifest is embedded by the .rc; the linker must not add a second one.
        target_link_options(quorvane PRIVATE /MANIFEST:NO)
    endif()
endif()
