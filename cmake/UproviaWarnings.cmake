option(UPROVIA_WERROR "Treat the project's warnings as errors" ON)

# Strict warnings and Qt's strict definitions for the project's own targets. Tests pass
# ALLOW_ASCII_CASTS: their tables of expected texts read better as plain literals.
function(uprovia_strict target)
    cmake_parse_arguments(S "ALLOW_ASCII_CASTS" "" "" ${ARGN})
    if(MSVC)
        target_compile_options(${target} PRIVATE /W4 /WX)
    else()
        target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
            -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Woverloaded-virtual)
        if(UPROVIA_WERROR)
            target_compile_options(${target} PRIVATE -Werror)
        endif()
    endif()
    target_compile_definitions(${target} PRIVATE
        QT_NO_CONTEXTLESS_CONNECT QT_NO_FOREACH QT_DISABLE_DEPRECATED_UP_TO=0x060000
        QT_NO_URL_CAST_FROM_STRING)
    if(NOT S_ALLOW_ASCII_CASTS)
        target_compile_definitions(${target} PRIVATE QT_NO_CAST_FROM_ASCII)
    endif()
endfunction()
