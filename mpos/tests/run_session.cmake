# Runs a hostcli session against the driver as a host process would (load,
# calls, Done, unload, exit) and fails unless the process ends cleanly and
# the session answered the warning box.
execute_process(COMMAND ${HOSTCLI} ${SCRIPT}
                WORKING_DIRECTORY ${WORKDIR}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "hostcli ended with '${rc}'\n${out}\n${err}")
endif()
foreach(expected "pressed OK" "RegisterExtensionAs: \"mPosQuvo\"")
  string(FIND "${out}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the session did not show '${expected}'\n${out}")
  endif()
endforeach()
