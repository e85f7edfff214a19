# QUORVANE_RELEASE builds the program as it is published (scripts/release): with no path of
# the machine in it, stripped, and with the code nothing calls left out by the linker. Two
# builds of one commit, in any two folders, give the same bytes.
option(QUORVANE_RELEASE "Build the published program: stripped, its paths mapped, reproducible" OFF)

if(QUORVANE_RELEASE)
    if(MSVC)
        message(FATAL_ERROR "QUORVANE_RELEASE needs GCC (the Debian and mingw-w64 compilers)")
    endif()
    add_compile_options(
        -ffile-prefix-map=${CMAKE_SOURCE_DIR}=/quorvane
        -ffile-prefix-map=${CMAKE_BINARY_DIR}=/quorvane/build
        -ffunction-sections
        -fdata-sections)
    add_link_options(-Wl,--gc-sections)
    if(MINGW)
        # Qt for Windows lies in the builder's cache (lib/cmake/Qt6 below its folder): its
        # headers are named as the source is.
        get_filename_component(quorvane_qt_prefix "${Qt6_DIR}/../../.." ABSOLUTE)
        add_compile_options(-ffile-prefix-map=${quorvane_qt_prefix}=/quorvane-qt)
        # -s strips the exe as it is linked; a PE header's time stamp would date every build.
        add_link_options(-s -Wl,--no-insert-timestamp)
    endif()
elseif(NOT MSVC)
    # Other builds name the compiler's folder in their debug information from the source
    # folder (./build/test), so a clone in another folder compiles to the same objects, which
    # ccache then serves across clones (scripts/test sets its base folder to the clone).
    add_compile_options(-fdebug-prefix-map=${CMAKE_SOURCE_DIR}=.)
endif()
