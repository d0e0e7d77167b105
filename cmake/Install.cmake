# What `cmake --install` puts where, under any prefix:
#   lib/lv2/<product>.lv2/, lib/vst3/<product>.vst3/   the plug-in bundles, where hosts look
#   bin/vantor-render, bin/orvistal-vantor             the renderer and the Standalone
#   share/applications/orvistal-vantor.desktop         the Standalone's desktop entry
#   share/icons/hicolor/<size>/apps/orvistal-vantor.png  its icon, drawn by vantor-artwork
#   share/man/man1/vantor-render.1                     written from vantor-render --help
#   share/doc/orvistal-vantor/                         the licence
# Under the prefix ~/.local the bundles go to ~/.lv2 and ~/.vst3 instead (see install/bundles.cmake).

set(CMAKE_INSTALL_DOCDIR "share/doc/${VANTOR_APP_NAME}" CACHE PATH "Documentation: the licence")
# Installing and packaging take what the build made and never compile: cpack would otherwise
# build everything first, outside the one-compile-at-a-time lock and while tests run.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)
include(GNUInstallDirs)

# Not CMAKE_INSTALL_LIBDIR: hosts search lib/lv2 and lib/vst3, never a multiarch folder.
set(VANTOR_INSTALL_LV2DIR "lib/lv2" CACHE STRING "The LV2 bundle's folder under the install prefix")
set(VANTOR_INSTALL_VST3DIR "lib/vst3" CACHE STRING "The VST3 bundle's folder under the install prefix")

# Everything is one component. Installing a component by name writes its own manifest
# (install_manifest_<component>.txt), so the tests and the packages, which do, never overwrite
# the manifest of a user's plain `cmake --install`, which `uninstall` reads.
set(VANTOR_INSTALL_COMPONENT OrvistalVantor)
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME ${VANTOR_INSTALL_COMPONENT})

get_target_property(product_name OrvistalVantor JUCE_PRODUCT_NAME)
get_target_property(description OrvistalVantor JUCE_DESCRIPTION)
set(install_helpers "${CMAKE_CURRENT_LIST_DIR}/install")

# --- The plug-in bundles and the programs ---------------------------------------------------------

install(CODE "
    include(\"${install_helpers}/bundles.cmake\")
    vantor_install_bundle(\"$<TARGET_FILE_DIR:OrvistalVantor_LV2>\" \"${VANTOR_INSTALL_LV2DIR}\" .lv2)
    vantor_install_bundle(\"$<TARGET_FILE_DIR:OrvistalVantor_VST3>/../..\" \"${VANTOR_INSTALL_VST3DIR}\" .vst3)")

install(TARGETS vantor-render RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(PROGRAMS "$<TARGET_FILE:OrvistalVantor_Standalone>" DESTINATION "${CMAKE_INSTALL_BINDIR}"
        RENAME "${VANTOR_APP_NAME}")

# --- The desktop entry and its icon ----------------------------------------------------------------

configure_file("${install_helpers}/app.desktop.in" "${CMAKE_BINARY_DIR}/${VANTOR_APP_NAME}.desktop" @ONLY)
install(FILES "${CMAKE_BINARY_DIR}/${VANTOR_APP_NAME}.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")

# Drawn at each size from the same outlines by our artwork program, in the icon theme's layout.
set(VANTOR_ICON_SIZES 16 24 32 48 64 128 256 512)
set(VANTOR_ICON_DIR "${CMAKE_BINARY_DIR}/icons")
set(icon_files)
foreach(size IN LISTS VANTOR_ICON_SIZES)
    list(APPEND icon_files "${VANTOR_ICON_DIR}/${size}x${size}/apps/${VANTOR_APP_NAME}.png")
endforeach()
add_custom_command(OUTPUT ${icon_files}
    COMMAND vantor-artwork --icons "${VANTOR_ICON_DIR}" "${VANTOR_APP_NAME}" ${VANTOR_ICON_SIZES}
    DEPENDS vantor-artwork
    COMMENT "Drawing the application icon"
    VERBATIM)
add_custom_target(vantor_icons ALL DEPENDS ${icon_files})
install(DIRECTORY "${VANTOR_ICON_DIR}/" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor")

# --- The manual page -------------------------------------------------------------------------------

# help2man writes it from the program's own --help and --version, so the two never disagree;
# gnu-usage.sh only puts the usage lines in the form help2man reads a synopsis from. help2man
# runs the command through the shell, hence the quotes.
find_program(VANTOR_HELP2MAN help2man)
if(NOT VANTOR_HELP2MAN)
    message(FATAL_ERROR "help2man writes the manual page of vantor-render from its --help: install "
                        "Debian's help2man (tools/vantor.sh does)")
endif()
set(VANTOR_MAN_PAGE "${CMAKE_BINARY_DIR}/man/vantor-render.1")
file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/man")
add_custom_command(OUTPUT "${VANTOR_MAN_PAGE}"
    COMMAND "${VANTOR_HELP2MAN}" --no-info --section 1
            --name "run the ${product_name} reverb offline over audio files"
            --output "${VANTOR_MAN_PAGE}.part"
            "bash '${install_helpers}/gnu-usage.sh' '$<TARGET_FILE:vantor-render>'"
    COMMAND "${CMAKE_COMMAND}" -E rename "${VANTOR_MAN_PAGE}.part" "${VANTOR_MAN_PAGE}"
    DEPENDS vantor-render "${install_helpers}/gnu-usage.sh"
    COMMENT "Writing the manual page of vantor-render from its --help"
    VERBATIM)
add_custom_target(vantor_man_page ALL DEPENDS "${VANTOR_MAN_PAGE}")
install(FILES "${VANTOR_MAN_PAGE}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")

# --- The licence -----------------------------------------------------------------------------------

get_target_property(company OrvistalVantor JUCE_COMPANY_NAME)
get_target_property(email OrvistalVantor JUCE_COMPANY_EMAIL)
get_target_property(website OrvistalVantor JUCE_COMPANY_WEBSITE)
configure_file("${install_helpers}/copyright.in" "${CMAKE_BINARY_DIR}/doc/copyright" @ONLY)
install(FILES LICENSE "${CMAKE_BINARY_DIR}/doc/copyright" DESTINATION "${CMAKE_INSTALL_DOCDIR}")

# --- Removal ---------------------------------------------------------------------------------------

# `cmake --build build --target uninstall` removes what the last plain `cmake --install` from this
# build put in place; the folders it may remove are the bundles and the documentation folder.
set(uninstall_own_folders "${product_name}.lv2;${product_name}.vst3;${VANTOR_APP_NAME}")
set(VANTOR_UNINSTALL_SCRIPT "${CMAKE_BINARY_DIR}/uninstall.cmake")
configure_file("${install_helpers}/uninstall.cmake.in" "${VANTOR_UNINSTALL_SCRIPT}" @ONLY)
add_custom_target(uninstall COMMAND "${CMAKE_COMMAND}" -P "${VANTOR_UNINSTALL_SCRIPT}" VERBATIM)
