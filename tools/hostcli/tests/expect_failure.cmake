# Runs hostcli on a script whose third line is bad: it must exit non-zero
# with a message that names the line.
set(script ${WORKDIR}/bad_line.script)
file(WRITE ${script} "load ${LIB} HostTestComponent\necho the next line calls a method that does not exist\ncall NoSuchMethod\n")
if(EMULATOR)
  set(cmd ${EMULATOR} ${HOSTCLI} bad_line.script)
else()
  set(cmd ${HOSTCLI} bad_line.script)
endif()
execute_process(COMMAND ${cmd} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err
                WORKING_DIRECTORY ${WORKDIR})
if(rc EQUAL 0)
  message(FATAL_ERROR "hostcli accepted a bad script:\n${out}\n${err}")
endif()
if(NOT err MATCHES "line 3: unknown method 'NoSuchMethod'")
  message(FATAL_ERROR "hostcli did not name the bad line:\n${err}")
endif()
