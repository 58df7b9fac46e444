# A host session that a crash inside the kit ends, with its output going to
# files as a user's "> out 2> err" would: the process must end by the crash,
# and every line run before it, with the answers of its calls, must be in
# the file all the same.
set(scenario ${WORKDIR}/fault-session.scenario)
file(WRITE ${scenario} "Fault=StartPayment:crash\n")
set(script ${WORKDIR}/fault-session.script)
file(WRITE ${script} "load mPosQuvoX64 mPosQuvo
init
call SetParameter \"Email\" \"cashier@shop.example\"
set Password \"demo-only\"
call SetParameter \"ReaderType\" \"R42\"
call SetParameter \"COMPortName\" \"/dev/ttyUSB0\"
call Open \"\"
call PayByPaymentCard @0 \"\" 150.00 \"\" \"\" \"\" \"\"
call Close @0
")
set(ENV{PEXO_SCENARIO} ${scenario})
execute_process(COMMAND ${HOSTCLI} ${script} WORKING_DIRECTORY ${WORKDIR} RESULT_VARIABLE rc
                OUTPUT_FILE ${WORKDIR}/fault-session.out ERROR_FILE ${WORKDIR}/fault-session.err)
file(READ ${WORKDIR}/fault-session.out out)
if(rc STREQUAL "0" OR rc STREQUAL "1")
  message(FATAL_ERROR "the kit's crash did not end hostcli (status ${rc}):\n${out}")
endif()
foreach(expected
    "> load mPosQuvoX64 mPosQuvo\n> init\n  Init: true\n"
    "> call Open \"\"\n  called: true\n  result: boolean true\n  param 0: text \"{"
    "\n> call PayByPaymentCard @0 \"\" 150.00 \"\" \"\" \"\" \"\"\n")
  string(FIND "${out}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the output file lacks '${expected}' (status ${rc}):\n${out}")
  endif()
endforeach()
string(FIND "${out}" "> call Close" at)
if(NOT at EQUAL -1)
  message(FATAL_ERROR "the session went on after the crash:\n${out}")
endif()
