# Writes the default registry: always the pristine copy beside the build of the library,
# and the program folder's only when that has none, since a user's own file wins.
# The registry file holds one byte per character with CR LF line ends.
file(READ "${SOURCE}" content)
string(REPLACE "\n" "\r\n" content "${content}")
file(WRITE "${PRISTINE}" "${content}")
if(NOT EXISTS "${TARGET}")
  file(WRITE "${TARGET}.new" "${content}")
  file(RENAME "${TARGET}.new" "${TARGET}")
endif()
