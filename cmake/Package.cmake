# The packages of the installed tree, made by `cpack` in the build folder (README, "Install"):
#   cpack -G DEB   orvistal-vantor_<version>_<arch>.deb, installing under /usr
#   cpack -G TGZ   orvistal-vantor-<version>-Linux.tar.gz, the same tree for other distributions

set(CPACK_PACKAGE_NAME "${VANTOR_APP_NAME}")
set(CPACK_PACKAGE_VENDOR "${company}")
set(CPACK_PACKAGE_CONTACT "${company} <${email}>")
set(CPACK_PACKAGE_HOMEPAGE_URL "${website}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${product_name}: ${description} (LV2, VST3, Standalone)")
set(CPACK_PACKAGE_DESCRIPTION "A stereo algorithmic reverb with eight modes (Hall, Plate, Spring, Crypt,\n\
Bloom, Reverse, Rust, Frozen), as LV2 and VST3 plug-ins for any host, a Standalone\n\
program and vantor-render, which runs the same processor offline over audio files.")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};${VANTOR_INSTALL_COMPONENT};/")
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/packages")

# --- Debian ----------------------------------------------------------------------------------------

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the binaries link, as dpkg-shlibdeps finds them; and the X libraries JUCE opens
# at run time for the windows (the Standalone, the plug-ins' editors), which it cannot see. The
# screen saver extension only keeps the screen awake, and JUCE runs without it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libx11-6, libxext6, libxcursor1, libxinerama1, libxrender1, libxrandr2")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libxss1")

include(CPack)
