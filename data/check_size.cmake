# Fails when FILE holds more than LIMIT bytes: -DFILE=path -DLIMIT=n
file(SIZE "${FILE}" size)
if(size GREATER LIMIT)
  file(REMOVE "${FILE}")
  message(FATAL_ERROR "${FILE} is ${size} bytes; the built-in skin must stay at ${LIMIT} bytes or less "
                      "(larger skins show a wait form at start)")
endif()
