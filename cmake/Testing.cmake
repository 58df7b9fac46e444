# host_add_gtest(<target> [LOCALE <LC_ALL value>] [NAME <test name>])
# Registers a GoogleTest executable with CTest. Windows executables run under
# Wine through the cross-compiling emulator; LOCALE runs them in that locale.
# Windows tests run only in the tree that runs them (HOST_RUN_WINDOWS_TESTS:
# the 64-bit tree, under 64-bit Wine); the 32-bit deliverable tree still
# builds every test, so its static layout checks compile for i686.
function(host_add_gtest target)
  cmake_parse_arguments(ARG "" "LOCALE;NAME" "" ${ARGN})
  if(WIN32 AND NOT HOST_RUN_WINDOWS_TESTS)
    return()
  endif()
  if(NOT ARG_NAME)
    set(ARG_NAME ${target})
  endif()
  add_test(NAME ${ARG_NAME} COMMAND ${target} --gtest_color=no)
  set(env "")
  if(ARG_LOCALE)
    list(APPEND env "LC_ALL=${ARG_LOCALE}")
  endif()
  if(WIN32)
    list(APPEND env "WINEPREFIX=${HOST_WINEPREFIX}")
  endif()
  if(env)
    set_tests_properties(${ARG_NAME} PROPERTIES ENVIRONMENT "${env}")
  endif()
  # A program that crashes under Wine may still exit with status 0: the
  # test passes only when GoogleTest itself printed its summary of success.
  set_tests_properties(${ARG_NAME} PROPERTIES TIMEOUT 600
    PASS_REGULAR_EXPRESSION "\\[  PASSED  \\] [0-9]+ test"
    FAIL_REGULAR_EXPRESSION "\\[  FAILED  \\]")
endfunction()

# host_check_exports(<target> <name>...)
# Checks, without running it, that a Windows library exports each name
# exactly as given (plain, undecorated), reading its export table.
function(host_check_exports target)
  if(NOT WIN32)
    return()
  endif()
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(objdump i686-w64-mingw32-objdump)
  else()
    set(objdump x86_64-w64-mingw32-objdump)
  endif()
  add_test(NAME ${target}_exports
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${objdump} -DLIBRARY=$<TARGET_FILE:${target}>
            "-DNAMES=${ARGN}" -P ${CMAKE_SOURCE_DIR}/cmake/CheckExports.cmake)
endfunction()
