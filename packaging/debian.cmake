# The Debian package: `cpack -G DEB` in the build folder writes tessora_<version>_<arch>.deb.
# Its library dependencies come from the binaries (dpkg-shlibdeps); what the binaries
# cannot tell is listed here: the dialogs' font and Qt's platform plugins. The package
# has no maintainer scripts of its own (CPack adds an ldconfig call for any library under
# /usr/lib): Debian's triggers refresh the menu, MIME and icon caches.
set(CPACK_PACKAGE_NAME tessora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Tessora maintainers <maintainers@tessora.invalid>" CACHE STRING
  "The package's maintainer field")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "re-pack archives of any format into one archive")
set(CPACK_PACKAGE_DESCRIPTION
  "Tessora lists source archives and plain files, extracts every archive into a fresh
work folder with the archiver library registered for its extension, copies the
plain files in and compresses the folder into one destination archive. Its own
archiver library, built on libarchive, reads zip, 7z, rar, lzh, cab and tar in
many compressions and writes zip, 7z and tar. The window's texts are Japanese;
tessora-repack runs the same job from a script.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# qt6-translations-l10n: Qt's own buttons and menus in Japanese, loaded at start.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-ipafont-gothic, qt6-qpa-plugins, qt6-translations-l10n")
# The Help button opens ReadMe.txt with the desktop's own opener.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")

include(CPack)
