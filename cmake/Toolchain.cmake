# Compiler launcher, warnings and sanitizer switches shared by every target.

find_program(VANTOR_CCACHE ccache)
if(VANTOR_CCACHE)
    set(CMAKE_C_COMPILER_LAUNCHER "${VANTOR_CCACHE}")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${VANTOR_CCACHE}")
endif()

# Link-time optimisation re-runs on every incremental link: keep it off unless asked for.
set(CMAKE_INTERPROCEDURAL_OPTIMIZATION OFF)

set(VANTOR_WARNINGS -Wall -Wextra -Wshadow -Wconversion -Wno-sign-conversion)

if(VANTOR_SANITIZER STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(VANTOR_SANITIZER STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(NOT VANTOR_SANITIZER STREQUAL "")
    message(FATAL_ERROR "VANTOR_SANITIZER must be empty, 'address' or 'thread'")
endif()
