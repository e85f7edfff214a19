# QUORVANE_SANITIZE builds everything, the program and its tests, with AddressSanitizer (leak
# detection included) and UndefinedBehaviorSanitizer. Every report stops the process with a
# failing exit code, so a test that provokes one fails. QUORVANE_SANITIZER_ENVIRONMENT holds
# the settings that tests run with.
option(QUORVANE_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

set(QUORVANE_SANITIZER_ENVIRONMENT "")
if(QUORVANE_SANITIZE)
    if(MSVC)
        message(FATAL_ERROR "QUORVANE_SANITIZE needs GCC or Clang")
    endif()
    # -fno-sanitize-recover: undefined behaviour ends the process instead of being printed and
    # passed over. The frame pointers give the reports whole stacks.
    set(quorvane_sanitize_flags
        -fsanitize=address,undefined
        -fno-sanitize-recover=all
        -fno-omit-frame-pointer)
    add_compile_options(${quorvane_sanitize_flags})
    add_link_options(${quorvane_sanitize_flags})

    set(quorvane_lsan_suppressions ${CMAKE_SOURCE_DIR}/tests/analysis/lsan.supp)
    # detect_leaks is on by default on Linux; it is named so that nothing can turn it off
    # unnoticed. LeakSanitizer exits with 23 when it finds a leak that is not suppressed. The
    # sanitizers split their options at blanks too: the file's path is quoted.
    set(QUORVANE_SANITIZER_ENVIRONMENT
        "ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
        "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1"
        "LSAN_OPTIONS=suppressions='${quorvane_lsan_suppressions}':print_suppressions=0")
endif()
