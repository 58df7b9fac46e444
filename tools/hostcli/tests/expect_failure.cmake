# Runs hostcli on a script whose third line is bad: it must exit non-zero
# with a message that names the line.
set(script ${WORKDIR}/bad_line.script)
file(WRITE ${script} "load ${LIB} HostTestComponent\necho the next line calls a method that does not exist\ncall NoSuchMethod\n")
include(${CMAKE_CURRENT_LIST_DIR}/run_hostcli.cmake)
run_hostcli(bad_line.script)
if(rc EQUAL 0)
  message(FATAL_ERROR "hostcli accepted a bad script:\n${out}\n${err}")
endif()
if(NOT err MATCHES "line 3: unknown method 'NoSuchMethod'")
  message(FATAL_ERROR "hostcli did not name the bad line:\n${err}")
endif()
