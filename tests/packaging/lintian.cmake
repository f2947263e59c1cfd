# Builds the Debian package of the build in BUILD into OUTPUT with cpack and runs lintian
# on it. Fails on any error or warning; prints lintian's whole report either way.
find_program(LINTIAN lintian)
if(NOT LINTIAN)
  # The test's SKIP_REGULAR_EXPRESSION matches this.
  message("lintian is not installed (Debian package lintian): the package is not checked")
  return()
endif()
file(REMOVE_RECURSE "${OUTPUT}")
execute_process(
  COMMAND cpack -G DEB -B "${OUTPUT}" --config "${BUILD}/CPackConfig.cmake"
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cpack failed (${result}):\n${out}")
endif()
file(GLOB packages "${OUTPUT}/*.deb")
list(LENGTH packages count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "cpack wrote ${count} packages: ${packages}\n${out}")
endif()
# --info explains each tag; --show-overrides names what the package's overrides keep quiet.
execute_process(
  COMMAND "${LINTIAN}" --fail-on error,warning --info --show-overrides --tag-display-limit 0 ${packages}
  RESULT_VARIABLE result OUTPUT_VARIABLE report ERROR_VARIABLE report)
message("lintian ${packages}:\n${report}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "lintian found errors or warnings (status ${result})")
endif()
