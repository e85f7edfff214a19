# QUORVANE_HARDEN builds the program as Debian hardens its own packages: a position-independent
# executable with a strong stack protector, fortified string and memory functions, full RELRO
# and immediate binding, and control-flow protection on x86. On Linux the flags come from
# dpkg-buildflags (hardening=+all) where it is installed, with what Debian 13's adds and
# Debian 12's lacks; the Windows program gets the stack protector and the fortified functions
# from mingw-w64's libssp, linked in statically like the rest of its runtime.
option(QUORVANE_HARDEN "Build with Debian's hardening flags" ON)

# The sanitizers check the same faults their own way, and intercept the fortified functions.
if(NOT QUORVANE_HARDEN OR QUORVANE_SANITIZE OR MSVC)
    return()
endif()

# _FORTIFY_SOURCE works through the optimizer, and glibc warns, an error with QUORVANE_WERROR,
# when it is asked for without optimization.
set(quorvane_optimized "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")

if(MINGW)
    add_compile_options(-fstack-protector-strong "$<${quorvane_optimized}:-D_FORTIFY_SOURCE=2>")
    # At the link, the option brings in libssp; -static makes it part of the exe.
    add_link_options(-fstack-protector-strong)
    return()
endif()

set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported()

set(quorvane_hardening_compile "")
set(quorvane_hardening_define "")
set(quorvane_hardening_link "")
find_program(QUORVANE_DPKG_BUILDFLAGS dpkg-buildflags)
if(QUORVANE_DPKG_BUILDFLAGS)
    foreach(kind CXXFLAGS CPPFLAGS LDFLAGS)
        execute_process(
            COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                ${QUORVANE_DPKG_BUILDFLAGS} --get ${kind}
            OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
            COMMAND_ERROR_IS_FATAL ANY)
        separate_arguments(flags UNIX_COMMAND "${flags}")
        foreach(flag IN LISTS flags)
            # The build type chooses the optimization and the debug information, and the
            # release maps its own folders: a map of the folder dpkg-buildflags ran in would
            # differ from one build folder to another.
            if(flag MATCHES "^-(O.*|g.*|f(file|debug|macro)-prefix-map=.*)$")
                continue()
            elseif(flag MATCHES "^-D_FORTIFY_SOURCE=")
                list(APPEND quorvane_hardening_define ${flag})
            elseif(kind STREQUAL "LDFLAGS")
                list(APPEND quorvane_hardening_link ${flag})
            else()
                list(APPEND quorvane_hardening_compile ${flag})
            endif()
        endforeach()
    endforeach()
else()
    # The same set, for a Linux without dpkg.
    set(quorvane_hardening_compile -fstack-protector-strong -Wformat -Werror=format-security)
    set(quorvane_hardening_define -D_FORTIFY_SOURCE=2)
    set(quorvane_hardening_link -Wl,-z,relro -Wl,-z,now)
endif()

# Debian 13's dpkg-buildflags adds these on amd64; Debian 12's does not yet.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    foreach(flag -fstack-clash-protection -fcf-protection)
        if(NOT flag IN_LIST quorvane_hardening_compile)
            list(APPEND quorvane_hardening_compile ${flag})
        endif()
    endforeach()
endif()

if(NOT quorvane_hardening_define OR NOT quorvane_hardening_link)
    message(FATAL_ERROR "dpkg-buildflags gave no _FORTIFY_SOURCE or no link flags")
endif()
add_compile_options(${quorvane_hardening_compile}
    "$<${quorvane_optimized}:${quorvane_hardening_define}>")
add_link_options(${quorvane_hardening_link})
