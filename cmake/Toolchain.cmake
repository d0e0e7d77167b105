# Compiler launcher, warnings and sanitizer switches shared by every target.

find_program(VANTOR_CCACHE ccache)
if(VANTOR_CCACHE)
    set(CMAKE_C_COMPILER_LAUNCHER "${VANTOR_CCACHE}")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${VANTOR_CCACHE}")
endif()

# Link-time optimisation re-runs on every incremental link: keep it off unless asked for.
set(CMAKE_INTERPROCEDURAL_OPTIMIZATION OFF)

set(VANTOR_WARNINGS -Wall -Wextra -Wshadow -Wconversion -Wno-sign-conversion)

# The targets defined in `dir` and below.
function(_vantor_targets_in dir out)
    get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirectories DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    foreach(subdirectory IN LISTS subdirectories)
        _vantor_targets_in("${subdirectory}" more)
        list(APPEND targets ${more})
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Our warning set on every source file of ours in every target of the project; the JUCE module
# sources the shared code target compiles, and generated code, stay as they are. Called once,
# after every target is defined.
function(vantor_warn_on_our_sources)
    _vantor_targets_in("${PROJECT_SOURCE_DIR}" targets)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
            continue()
        endif()
        get_target_property(sources ${target} SOURCES)
        get_target_property(directory ${target} SOURCE_DIR)
        foreach(source IN LISTS sources)
            get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${directory}")
            if(path MATCHES "^${PROJECT_SOURCE_DIR}/(Source|tests|tools|bench)/" AND path MATCHES "\\.cpp$")
                set_property(SOURCE "${path}" TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_OPTIONS ${VANTOR_WARNINGS})
            endif()
        endforeach()
    endforeach()
endfunction()

# Fuzzing builds everything with clang's ASan + UBSan and the coverage libFuzzer needs.
if(VANTOR_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "VANTOR_FUZZ needs clang (CC=clang CXX=clang++)")
    endif()
    set(VANTOR_SANITIZER "address")
    add_compile_options(-fsanitize=fuzzer-no-link)
    # Every program of this build links libFuzzer without its main: the coverage callbacks
    # the instrumented code calls, and the driver the fuzz targets start themselves.
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} --print-runtime-dir
                    OUTPUT_VARIABLE VANTOR_CLANG_RUNTIME_DIR OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(VANTOR_FUZZER_CALLBACKS "${VANTOR_CLANG_RUNTIME_DIR}/libclang_rt.fuzzer_no_main-${CMAKE_SYSTEM_PROCESSOR}.a")
endif()

# Links what a plain (not fuzzing) program of an instrumented build needs.
function(vantor_link_fuzzer_callbacks target)
    if(VANTOR_FUZZ)
        target_link_libraries(${target} PRIVATE "${VANTOR_FUZZER_CALLBACKS}")
    endif()
endfunction()

if(VANTOR_SANITIZER STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(VANTOR_SANITIZER STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(NOT VANTOR_SANITIZER STREQUAL "")
    message(FATAL_ERROR "VANTOR_SANITIZER must be empty, 'address' or 'thread'")
endif()
