# Installs the build in BUILD into the DESTDIR ROOT, afresh, and fails unless every file
# the install names landed under ROOT and ROOT holds nothing else.
file(REMOVE_RECURSE "${ROOT}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${ROOT} ${CMAKE_COMMAND} --install ${BUILD}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
file(STRINGS "${BUILD}/install_manifest.txt" installed)
if(NOT installed)
  message(FATAL_ERROR "nothing was installed")
endif()
list(SORT installed)
file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE "${ROOT}" "${ROOT}/*")
list(TRANSFORM found PREPEND "/")
list(SORT found)
if(NOT found STREQUAL installed)
  message(FATAL_ERROR "the DESTDIR holds\n  ${found}\nbut the install named\n  ${installed}")
endif()
