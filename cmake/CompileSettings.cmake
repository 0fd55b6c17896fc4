# Project-wide compile settings: strict warnings and Qt's safer string rules.
add_compile_options(-Wall -Wextra -Wpedantic)
add_compile_definitions(
    QT_NO_CAST_FROM_ASCII
    QT_NO_CONTEXTLESS_CONNECT
    QT_USE_QSTRINGBUILDER
    QT_NO_KEYWORDS
    $<$<CONFIG:Debug>:_GLIBCXX_ASSERTIONS>)

if(ORBISTO_BUILD_FUZZ)
    # Instrument the whole core for coverage; the fuzz targets add the libFuzzer driver. The same
    # build also serves the sanitizer test run (scripts/test-sanitizers).
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(ORBISTO_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

# Every test executable is registered the same way; `orbisto_add_test(name SOURCES ... LIBS ... [LABELS ...])`.
# Suites are named tst_<what>, and each gets a label: its folder's name unless LABELS says otherwise, so
# `ctest -L <folder>` runs a folder's suites.
function(orbisto_add_test name)
    cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
    if(NOT name MATCHES "^tst_")
        message(FATAL_ERROR "test suite ${name}: suites are named tst_<what>")
    endif()
    if(NOT T_LABELS)
        get_filename_component(T_LABELS "${CMAKE_CURRENT_SOURCE_DIR}" NAME)
    endif()
    # A suite of the windows is left out of a build without them (the sanitizer build).
    if("orbisto_ui" IN_LIST T_LIBS AND NOT TARGET orbisto_ui)
        return()
    endif()
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE orbisto_testsupport ${T_LIBS} Qt6::Test)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QTWEBENGINE_DISABLE_SANDBOX=1;ORBISTO_EMULATOR=$<TARGET_FILE:orbisto-emulator>"
        TIMEOUT 300)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
endfunction()
