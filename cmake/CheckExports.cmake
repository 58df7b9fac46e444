# Reads a Windows library's export table (objdump -p) and fails unless every
# name in NAMES is exported exactly under that name.
# objdump's headings are translated under a locale such as ru_RU.UTF-8: it
# runs in the C locale so that the table's heading reads as below.
execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C LANGUAGE= ${OBJDUMP} -p ${LIBRARY}
                OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${LIBRARY}")
endif()
string(FIND "${dump}" "[Ordinal/Name Pointer] Table" start)
if(start EQUAL -1)
  message(FATAL_ERROR "${LIBRARY} has no export table")
endif()
string(SUBSTRING "${dump}" ${start} -1 table)
foreach(name ${NAMES})
  if(NOT table MATCHES "\\] ${name}\n")
    message(FATAL_ERROR "${LIBRARY} does not export '${name}' under its plain name:\n${table}")
  endif()
endforeach()
message(STATUS "${LIBRARY} exports ${NAMES}")
