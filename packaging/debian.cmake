# The Debian package: `cpack -G DEB` in the build folder writes tessora_<version>_<arch>.deb.
# Its library dependencies come from the binaries (dpkg-shlibdeps); what the binaries
# cannot tell is listed here: the dialogs' font and Qt's Japanese texts. The package has
# no maintainer scripts: its private library folder needs no ldconfig, and Debian's
# triggers refresh the menu, MIME and icon caches.
set(CPACK_PACKAGE_NAME tessora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Tessora maintainers <maintainers@tessora.invalid>" CACHE STRING
  "The package's maintainer field")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "re-pack archives of any format into one archive")
set(CPACK_PACKAGE_DESCRIPTION
  "Tessora lists source archives and plain files, extracts every archive into a
fresh work folder with the archiver library registered for its extension,
copies the plain files in and compresses the folder into one destination
archive. Its own archiver library, built on libarchive, reads zip, 7z, rar,
lzh, cab and tar in many compressions and writes zip, 7z and tar. The window's
texts are Japanese; tessora-repack runs the same job from a script.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# qt6-translations-l10n: Qt's own buttons and menus in Japanese, loaded at start. The X11
# platform plugin comes with libqt6gui6, which the program links.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-ipafont-gothic, qt6-translations-l10n")
# The Help button opens ReadMe.txt with the desktop's own opener.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")

# Debian's copyright file, in its machine-readable format, with the licence of LICENSE.
file(READ ${CMAKE_SOURCE_DIR}/LICENSE license)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" copyright_line "${license}")
set(copyright_holders "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^.*\nPermission is" "Permission is" license_text "${license}")
string(STRIP "${license_text}" license_text)
string(REPLACE "\n\n" "\n.\n" license_text "${license_text}")
string(REPLACE "\n" "\n " license_text "${license_text}")
set(debian_copyright ${CMAKE_BINARY_DIR}/packaging/copyright)
file(CONFIGURE OUTPUT ${debian_copyright} CONTENT [[
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Tessora

Files: *
Copyright: ${copyright_holders}
License: MIT
 ${license_text}
]])
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/LICENSE)
install(FILES ${debian_copyright} DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The changelog names the version and its release date in the form Debian asks for,
# "Wed, 16 Dec 2026 00:00:00 +0000".
string(REGEX MATCH "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$" release_date "${TESSORA_RELEASE_DATE}")
if(NOT release_date)
  message(FATAL_ERROR "TESSORA_RELEASE_DATE \"${TESSORA_RELEASE_DATE}\" is not YYYY-MM-DD")
endif()
set(release_day_text ${CMAKE_MATCH_3})
math(EXPR release_year "${CMAKE_MATCH_1}")
math(EXPR release_month "${CMAKE_MATCH_2}")
math(EXPR release_day "${CMAKE_MATCH_3}")
# The day of the week by Sakamoto's method: January and February count as months of the
# year before.
set(month_offsets 0 3 2 5 0 3 5 1 4 6 2 4)
math(EXPR month_index "${release_month} - 1")
list(GET month_offsets ${month_index} month_offset)
set(weekday_year ${release_year})
if(release_month LESS 3)
  math(EXPR weekday_year "${release_year} - 1")
endif()
math(EXPR weekday "(${weekday_year} + ${weekday_year} / 4 - ${weekday_year} / 100 + ${weekday_year} / 400 + ${month_offset} + ${release_day}) % 7")
set(weekday_names Sun Mon Tue Wed Thu Fri Sat)
list(GET weekday_names ${weekday} weekday_name)
set(month_names Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(GET month_names ${month_index} month_name)
set(TESSORA_CHANGELOG_DATE "${weekday_name}, ${release_day_text} ${month_name} ${release_year} 00:00:00 +0000")
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  COMMAND gzip -9 -n -c ${CMAKE_BINARY_DIR}/packaging/changelog > ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog
  COMMENT "Package changelog"
  VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

include(CPack)
