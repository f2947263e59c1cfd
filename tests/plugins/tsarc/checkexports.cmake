# The library's dynamic symbol table must define exactly its entry points.
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^ \n]+\n" names "${symbols}")
list(TRANSFORM names STRIP)
list(SORT names)
if(NOT names STREQUAL "TsArc;TsArcGetVersion;TsArcList;TsArcRepack;TsArcSetProgress")
  message(FATAL_ERROR "exported: ${names}")
endif()
