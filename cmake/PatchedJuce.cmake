# Loads the installed JUCE. When its modules still carry a defect listed below, it loads JUCE from
# a patched copy of those modules in the build tree instead; the installed files stay untouched
# and nothing of JUCE is vendored.
#
# Debian's JUCEConfig.cmake names its modules folder with absolute paths (JUCE_MODULES_DIR and
# one juce_add_module call per module) and includes its helpers relative to its own folder. So
# the redirect is a copy of that config with the modules folder and its own folder spelled out,
# loaded through find_package from the build tree.

set(VANTOR_JUCE_PATCH "${CMAKE_CURRENT_LIST_DIR}/juce-patches/0001-vst3-wrapper-avoid-copying-the-channel-mapping.patch")
# The line the patch replaces; its presence in the installed modules means they need the patch.
set(VANTOR_JUCE_DEFECT_FILE "juce_audio_processors/format_types/juce_VST3Common.h")
set(VANTOR_JUCE_DEFECT_LINE "const auto mapping = map\\[busIndex\\];")

# The installed JUCEConfig.cmake, found where find_package would look but not loaded: loading
# it defines every module target from the installed modules.
function(_vantor_find_installed_juce_config out)
    set(candidates)
    # find_package caches the folder it loaded, which may be our redirect: skip that one.
    if(JUCE_DIR AND NOT JUCE_DIR MATCHES "/juce-patched/")
        list(APPEND candidates "${JUCE_DIR}/JUCEConfig.cmake")
    endif()
    foreach(prefix IN LISTS CMAKE_PREFIX_PATH CMAKE_SYSTEM_PREFIX_PATH)
        file(GLOB found
            "${prefix}/lib/${CMAKE_LIBRARY_ARCHITECTURE}/cmake/JUCE-*/JUCEConfig.cmake"
            "${prefix}/lib/cmake/JUCE-*/JUCEConfig.cmake"
            "${prefix}/share/cmake/JUCE-*/JUCEConfig.cmake")
        list(APPEND candidates ${found})
    endforeach()
    foreach(candidate IN LISTS candidates)
        if(EXISTS "${candidate}")
            set(${out} "${candidate}" PARENT_SCOPE)
            return()
        endif()
    endforeach()
    set(${out} "" PARENT_SCOPE)
endfunction()

# Copies the modules to `copy` and applies the patch, unless an earlier configure already did
# that from the same modules with the same patch.
function(_vantor_make_patched_copy modules copy)
    file(SHA256 "${VANTOR_JUCE_PATCH}" patch_hash)
    set(stamp_text "${modules} ${patch_hash}")
    set(stamp "${copy}/.patched")
    if(EXISTS "${stamp}")
        file(READ "${stamp}" existing)
        if(existing STREQUAL stamp_text)
            return()
        endif()
    endif()

    find_program(VANTOR_PATCH_PROGRAM patch REQUIRED)
    message(STATUS "Copying the JUCE modules from ${modules} to ${copy} to patch them")
    file(REMOVE_RECURSE "${copy}")
    file(MAKE_DIRECTORY "${copy}")
    file(COPY "${modules}/" DESTINATION "${copy}/modules")
    # --binary: JUCE's sources have CRLF line endings, and so has the patch's hunk.
    execute_process(
        COMMAND "${VANTOR_PATCH_PROGRAM}" -p1 --forward --binary --silent -d "${copy}/modules" -i "${VANTOR_JUCE_PATCH}"
        RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "Could not apply ${VANTOR_JUCE_PATCH} to the JUCE modules copied from ${modules}")
    endif()
    file(WRITE "${stamp}" "${stamp_text}")
endfunction()

# Sets `out` to the folder holding the JUCEConfig.cmake to load: the installed one, or the
# redirected one in the build tree when the installed modules need the patch. find_package runs
# in the caller's scope, because JUCE's helpers set plain variables its functions read later.
function(vantor_juce_config_dir out)
    _vantor_find_installed_juce_config(config)
    if(config STREQUAL "")
        message(FATAL_ERROR "No JUCEConfig.cmake found; install juce-modules-source or set JUCE_DIR")
    endif()

    get_filename_component(config_dir "${config}" DIRECTORY)
    file(READ "${config}" config_text)
    string(REGEX MATCH "set\\(JUCE_MODULES_DIR \"([^\"]+)\"" found "${config_text}")
    set(modules "${CMAKE_MATCH_1}")

    set(defective FALSE)
    if(modules AND EXISTS "${modules}/${VANTOR_JUCE_DEFECT_FILE}")
        file(STRINGS "${modules}/${VANTOR_JUCE_DEFECT_FILE}" hits REGEX "${VANTOR_JUCE_DEFECT_LINE}")
        if(hits)
            set(defective TRUE)
        endif()
    endif()

    if(NOT defective)
        set(${out} "${config_dir}" PARENT_SCOPE)
        return()
    endif()

    set(copy "${CMAKE_BINARY_DIR}/juce-patched")
    _vantor_make_patched_copy("${modules}" "${copy}")

    string(REPLACE "${modules}" "${copy}/modules" config_text "${config_text}")
    string(REPLACE "\${CMAKE_CURRENT_LIST_DIR}" "${config_dir}" config_text "${config_text}")
    file(WRITE "${copy}/cmake/JUCEConfig.cmake" "${config_text}")
    file(GLOB version_files "${config_dir}/JUCEConfigVersion.cmake")
    file(COPY ${version_files} DESTINATION "${copy}/cmake")

    message(STATUS "JUCE: the installed modules lack a fix; building a patched copy in ${copy}/modules")
    set(${out} "${copy}/cmake" PARENT_SCOPE)
endfunction()
