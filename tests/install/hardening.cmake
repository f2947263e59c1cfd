# Runs Debian's hardening-check on the installed PROGRAMS and LIBRARY: stack protector,
# fortified libc calls, PIE, full RELRO with BIND_NOW, and a stack that is not executable.
find_program(HARDENING_CHECK hardening-check)
if(NOT HARDENING_CHECK)
  # The test's SKIP_REGULAR_EXPRESSION matches this.
  message("hardening-check is not installed (Debian package devscripts): the binaries are not checked")
  return()
endif()
# One verdict is left out, control flow: the binaries are built with -fcf-protection, but
# the linker marks them only when every object is marked, and Debian 12's C runtime start
# files are not.
foreach(file IN LISTS PROGRAMS LIBRARY)
  execute_process(COMMAND "${HARDENING_CHECK}" --verbose --nocfprotection "${file}"
    RESULT_VARIABLE result OUTPUT_VARIABLE report ERROR_VARIABLE report)
  message("${report}")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "hardening-check found ${file} without a hardening feature (status ${result})")
  endif()
  # hardening-check does not look at the stack's segment.
  execute_process(COMMAND readelf -lW "${file}" OUTPUT_VARIABLE segments RESULT_VARIABLE result)
  if(NOT result EQUAL 0 OR NOT segments MATCHES "GNU_STACK[^\n]* RW  ")
    message(FATAL_ERROR "${file} has an executable stack:\n${segments}")
  endif()
endforeach()
