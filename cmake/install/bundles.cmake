# Run by `cmake --install`: puts a plug-in bundle, whole, where hosts look for it.
#
# vantor_install_bundle(BUNDLE DIR USER_DIR): BUNDLE is the built bundle folder and DIR the
# folder under the install prefix that hosts search (lib/lv2, lib/vst3). When the prefix is the
# user's own ~/.local, the bundle goes to ~/USER_DIR instead (~/.lv2, ~/.vst3): those are the only
# per-user folders LV2 and VST3 hosts search. A copy already there is replaced whole, so no file of
# an older build stays inside the bundle.

function(vantor_is_user_prefix result)
    set(${result} FALSE PARENT_SCOPE)
    # A staged install (DESTDIR, as packagers do) is never the user's own.
    if("$ENV{HOME}" STREQUAL "" OR NOT "$ENV{DESTDIR}" STREQUAL "")
        return()
    endif()
    file(REAL_PATH "${CMAKE_INSTALL_PREFIX}" prefix)
    file(REAL_PATH "$ENV{HOME}/.local" user_prefix)
    if(prefix STREQUAL user_prefix)
        set(${result} TRUE PARENT_SCOPE)
    endif()
endfunction()

function(vantor_install_bundle bundle dir user_dir)
    get_filename_component(bundle "${bundle}" ABSOLUTE)
    get_filename_component(name "${bundle}" NAME)

    set(destination "${CMAKE_INSTALL_PREFIX}/${dir}")
    vantor_is_user_prefix(per_user)
    if(per_user)
        set(destination "$ENV{HOME}/${user_dir}")
    endif()

    file(REMOVE_RECURSE "$ENV{DESTDIR}${destination}/${name}")
    file(INSTALL DESTINATION "${destination}" TYPE DIRECTORY FILES "${bundle}" USE_SOURCE_PERMISSIONS)
    # The manifest, which uninstall reads, lists what file(INSTALL) adds to this variable.
    set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()
