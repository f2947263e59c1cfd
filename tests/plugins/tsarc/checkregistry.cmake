# The build writes the program folder's registry only where there is none: a user's own
# file stays as it is, a missing one is written whole. Files are compared as hex, since
# file(READ) drops carriage returns.
set(dir ${WORK}/registry-check)
file(REMOVE_RECURSE ${dir})
file(MAKE_DIRECTORY ${dir})
set(write_registry ${CMAKE_COMMAND} -DSOURCE=${SOURCE} -DPRISTINE=${dir}/pristine.ini
  -DTARGET=${dir}/TessoraLib.ini -P ${SCRIPT})

file(WRITE ${dir}/TessoraLib.ini "\r\n[Mine]\r\nExt=zip\r\n")
file(READ ${dir}/TessoraLib.ini before HEX)
execute_process(COMMAND ${write_registry} RESULT_VARIABLE result)
file(READ ${dir}/TessoraLib.ini kept HEX)
if(NOT result EQUAL 0 OR NOT kept STREQUAL before)
  message(FATAL_ERROR "a user's registry was overwritten: ${kept}")
endif()

file(REMOVE ${dir}/TessoraLib.ini)
execute_process(COMMAND ${write_registry} RESULT_VARIABLE result)
file(READ ${dir}/TessoraLib.ini written HEX)
file(READ ${dir}/pristine.ini pristine HEX)
# "\r\n[libtsarc]\r\n"
if(NOT result EQUAL 0 OR NOT written STREQUAL pristine OR NOT written MATCHES "^0d0a5b6c696274736172635d0d0a")
  message(FATAL_ERROR "the default registry was not written: ${written}")
endif()
file(REMOVE_RECURSE ${dir})
