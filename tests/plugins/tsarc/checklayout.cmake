# The library's parts include each other only through the doors its README names: the
# reading half never includes the writing half, the writing half includes of the reading
# half only its reader and of the check only what a new archive needs, the check includes
# nothing of the writing half (it must not share the writers' code) and of the reading
# half only its names as stored (the reading half is independent of the writers, and
# libarchive alone would normalize them) and its reading of a 7z header, which places the
# folders the check decodes on every core, and the top includes none but to run their
# commands.
set(allowed
  "write/.*:read/reader.h"
  "write/newarchive.h:verify/expected.h"
  "write/archivewriter.cpp:verify/expected.h"
  "write/newarchive.cpp:verify/readback.h"
  "verify/readback.cpp:read/entrynames.h"
  "verify/paralleldata.cpp:read/sevenzipnames.h"
  "verify/sevenzipblocks.cpp:read/sevenzipnames.h"
  "tsarc.cpp:read/extract.h"
  "tsarc.cpp:read/listing.h"
  "tsarc.cpp:write/create.h"
  "tsarc.cpp:write/streamed.h")
file(GLOB_RECURSE sources RELATIVE ${LIBRARY_SOURCE} ${LIBRARY_SOURCE}/*.cpp ${LIBRARY_SOURCE}/*.h)
set(faults "")
foreach(source IN LISTS sources)
  string(REGEX MATCH "^[a-z]+/" part "${source}")
  file(STRINGS ${LIBRARY_SOURCE}/${source} includes REGEX "^#include \"plugins/tsarc/")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^#include \"plugins/tsarc/([^\"]+)\".*" "\\1" included "${line}")
    string(REGEX MATCH "^[a-z]+/" includedPart "${included}")
    if(includedPart STREQUAL "" OR includedPart STREQUAL part)
      continue()
    endif()
    set(ok FALSE)
    foreach(rule IN LISTS allowed)
      string(REPLACE ":" ";" rule "${rule}")
      list(GET rule 0 from)
      list(GET rule 1 to)
      if(source MATCHES "^${from}$" AND included STREQUAL to)
        set(ok TRUE)
      endif()
    endforeach()
    if(NOT ok)
      string(APPEND faults "\n  ${source} includes ${included}")
    endif()
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "includes across the library's halves:${faults}")
endif()
