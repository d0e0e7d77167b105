# Loads the installed JUCE. When its modules still carry a defect listed below, it loads JUCE from
# a patched copy of those modules in the build tree instead; the installed files stay untouched
# and nothing of JUCE is vendored.
#
# Debian's JUCEConfig.cmake names its modules folder with absolute paths (JUCE_MODULES_DIR and
# one juce_add_module call per module) and includes its helpers relative to its own folder. So
# the redirect is a copy of that config with the modules folder and its own folder spelled out,
# loaded through find_package from the build tree.

# The patches, each with how to tell that the installed modules need it: a file and a pattern
# that file contains while the defect is there (HAS), or lacks until the fix is in (LACKS).
set(_vantor_patch_dir "${CMAKE_CURRENT_LIST_DIR}/juce-patches")
set(VANTOR_JUCE_PATCHES
    "0001-vst3-wrapper-avoid-copying-the-channel-mapping.patch|juce_audio_processors/format_types/juce_VST3Common.h|HAS|const auto mapping = map\\[busIndex\\]"
    "0002-vst3-wrapper-mark-choice-parameters-as-lists.patch|juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp|LACKS|ParameterInfo::kIsList"
    "0003-lv2-wrapper-announce-every-parameter-value.patch|juce_audio_plugin_client/LV2/juce_LV2_Client.cpp|HAS|void activate\\(\\) {}"
    "0004-lv2-wrapper-set-bypass-only-when-the-host-switch-moves.patch|juce_audio_plugin_client/LV2/juce_LV2_Client.cpp|HAS|param->setValueNotifyingHost \\(isEnabled \\? 0.0f : 1.0f\\)"
    "0005-parameters-ignore-values-that-are-not-numbers.patch|juce_audio_processors/processors/juce_AudioProcessor.cpp|LACKS|isfinite \\(newValue\\)"
    "0006-vst3-wrapper-ignore-values-that-are-not-numbers.patch|juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp|LACKS|if \\(! std::isfinite \\(v\\)\\)"
    "0007-memory-block-refuse-base64-sizes-the-text-cannot-fill.patch|juce_core/memory/juce_MemoryBlock.cpp|HAS|auto numBytesNeeded = String \\(s.text, dot\\).getIntValue\\(\\)"
    "0008-lv2-wrapper-refuse-what-the-host-cannot-mean.patch|juce_audio_plugin_client/LV2/juce_LV2_Client.cpp|LACKS|callFromHost"
    "0009-vst3-wrapper-refuse-a-process-setup-no-host-can-mean.patch|juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp|LACKS|maxSamplesPerBlock < 1"
    "0010-linux-windows-let-the-vblank-timer-sleep-while-idle.patch|juce_gui_basics/native/juce_linux_Windowing.cpp|LACKS|wakeVBlankTimer")

# Sets `out` to the full paths of the patches the modules in `modules` need.
function(_vantor_needed_patches modules out)
    set(needed)
    foreach(entry IN LISTS VANTOR_JUCE_PATCHES)
        string(REPLACE "|" ";" fields "${entry}")
        list(GET fields 0 patch)
        list(GET fields 1 file)
        list(GET fields 2 rule)
        list(GET fields 3 pattern)
        if(NOT EXISTS "${modules}/${file}")
            continue()
        endif()
        file(STRINGS "${modules}/${file}" hits REGEX "${pattern}")
        if((rule STREQUAL "HAS" AND hits) OR (rule STREQUAL "LACKS" AND NOT hits))
            list(APPEND needed "${_vantor_patch_dir}/${patch}")
        endif()
    endforeach()
    set(${out} "${needed}" PARENT_SCOPE)
endfunction()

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

# Copies the modules to `copy` and applies `patches`, unless an earlier configure already did
# that from the same modules with the same patches.
function(_vantor_make_patched_copy modules copy patches)
    set(stamp_text "${modules}")
    foreach(patch IN LISTS patches)
        file(SHA256 "${patch}" patch_hash)
        string(APPEND stamp_text " ${patch_hash}")
    endforeach()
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
    foreach(patch IN LISTS patches)
        # --binary: JUCE's sources have CRLF line endings, and so have the patches' hunks.
        execute_process(
            COMMAND "${VANTOR_PATCH_PROGRAM}" -p1 --forward --binary --silent -d "${copy}/modules" -i "${patch}"
            RESULT_VARIABLE result)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "Could not apply ${patch} to the JUCE modules copied from ${modules}")
        endif()
    endforeach()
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

    set(patches)
    if(modules)
        _vantor_needed_patches("${modules}" patches)
    endif()

    if(NOT patches)
        set(${out} "${config_dir}" PARENT_SCOPE)
        return()
    endif()

    set(copy "${CMAKE_BINARY_DIR}/juce-patched")
    _vantor_make_patched_copy("${modules}" "${copy}" "${patches}")

    string(REPLACE "${modules}" "${copy}/modules" config_text "${config_text}")
    string(REPLACE "\${CMAKE_CURRENT_LIST_DIR}" "${config_dir}" config_text "${config_text}")
    file(WRITE "${copy}/cmake/JUCEConfig.cmake" "${config_text}")
    file(GLOB version_files "${config_dir}/JUCEConfigVersion.cmake")
    file(COPY ${version_files} DESTINATION "${copy}/cmake")

    list(LENGTH patches patch_count)
    message(STATUS "JUCE: the installed modules lack ${patch_count} fix(es); building a patched copy in ${copy}/modules")
    set(${out} "${copy}/cmake" PARENT_SCOPE)
endfunction()
