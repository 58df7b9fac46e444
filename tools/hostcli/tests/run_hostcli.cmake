# run_hostcli(<script file name>): runs hostcli (under the cross-compiling
# emulator, when there is one) on a script in WORKDIR; sets rc, out and err.
macro(run_hostcli script_name)
  if(EMULATOR)
    set(cmd ${EMULATOR} ${HOSTCLI} ${script_name})
  else()
    set(cmd ${HOSTCLI} ${script_name})
  endif()
  execute_process(COMMAND ${cmd} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err
                  WORKING_DIRECTORY ${WORKDIR})
endmacro()
