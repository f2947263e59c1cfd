# tessora_install_manpage(<page.N>): installs a manual page beside its program's sources
# into <mandir>/manN, compressed as Debian's policy asks. The page is configured first:
# @PROJECT_VERSION@ and @TESSORA_RELEASE_DATE@ give its header, @TESSORA_PACKAGE_DATA_DIR@
# and @TESSORA_PACKAGE_LIBRARY_DIR@ the folders of the Debian package.
function(tessora_install_manpage page)
  string(REGEX MATCH "[0-9]$" section "${page}")
  set(TESSORA_PACKAGE_DATA_DIR /usr/${TESSORA_INSTALL_DATA_DIR})
  set(TESSORA_PACKAGE_LIBRARY_DIR /usr/${TESSORA_INSTALL_LIBRARY_DIR})
  set(configured ${CMAKE_CURRENT_BINARY_DIR}/${page})
  configure_file(${page} ${configured} @ONLY)
  set(compressed ${configured}.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND gzip -9 -n -c ${configured} > ${compressed}
    DEPENDS ${configured}
    COMMENT "Manual page ${page}"
    VERBATIM)
  add_custom_target(manpage_${page} ALL DEPENDS ${compressed})
  install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endfunction()
