# tessora_install_manpage(<page.N>): installs a manual page beside its program's sources
# into <mandir>/manN, compressed as Debian's policy asks.
function(tessora_install_manpage page)
  string(REGEX MATCH "[0-9]$" section "${page}")
  set(compressed ${CMAKE_CURRENT_BINARY_DIR}/${page}.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND gzip -9 -n -c ${CMAKE_CURRENT_SOURCE_DIR}/${page} > ${compressed}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${page}
    COMMENT "Manual page ${page}"
    VERBATIM)
  add_custom_target(manpage_${page} ALL DEPENDS ${compressed})
  install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endfunction()
