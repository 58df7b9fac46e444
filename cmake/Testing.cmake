# host_add_gtest(<target> [LOCALE <LC_ALL value>] [NAME <test name>])
# Registers a GoogleTest executable with CTest. Windows executables run under
# Wine through the cross-compiling emulator (32-bit Wine for the i686 tree,
# 64-bit Wine for the x86_64 tree); LOCALE runs them in that locale, and a
# Windows test without one runs in C.UTF-8 whatever the caller's locale. Test
# names carry the tree's suffix (HOST_TEST_SUFFIX), so that the three trees
# run together under one CTest without two tests of the same name.
# Windows tests of a tree that does not run them (HOST_RUN_WINDOWS_TESTS off)
# are built but not registered; the cases named in HOST_TESTS_NOT_YET_ON_I686
# (top-level CMakeLists.txt) are left out of the i686 tree's runs.
function(host_add_gtest target)
  cmake_parse_arguments(ARG "" "LOCALE;NAME" "" ${ARGN})
  if(WIN32 AND NOT HOST_RUN_WINDOWS_TESTS)
    return()
  endif()
  if(NOT ARG_NAME)
    set(ARG_NAME ${target})
  endif()
  set(ARG_NAME ${ARG_NAME}${HOST_TEST_SUFFIX})
  # GoogleTest cases of this program that this tree does not run yet.
  set(skipped ${HOST_TESTS_NOT_YET_ON_I686})
  list(FILTER skipped INCLUDE REGEX "^${target}:")
  list(TRANSFORM skipped REPLACE "^${target}:" "")
  list(JOIN skipped ":" skipped)
  set(filter "")
  if(skipped)
    set(filter "--gtest_filter=-${skipped}")
  endif()
  # The wrapper turns a non-zero exit status into a failure line: CTest
  # itself ignores the status once a pass expression is set.
  add_test(NAME ${ARG_NAME}
    COMMAND ${CMAKE_SOURCE_DIR}/cmake/gtest-run.sh ${CMAKE_CROSSCOMPILING_EMULATOR}
            $<TARGET_FILE:${target}> --gtest_color=no ${filter})
  set(env "")
  if(ARG_LOCALE)
    list(APPEND env "LC_ALL=${ARG_LOCALE}")
  elseif(WIN32)
    # A Windows test without a locale of its own expects Wine's English
    # thread locale, whatever the locale of the session that runs it (a
    # caller with LANG=ru_RU.UTF-8 would otherwise give Russian boxes,
    # buttons and number formats): C.UTF-8, which every machine and the
    # i386 chroot have.
    list(APPEND env "LC_ALL=C.UTF-8")
  endif()
  if(WIN32)
    list(APPEND env "WINEPREFIX=${HOST_WINEPREFIX}")
  endif()
  if(env)
    set_tests_properties(${ARG_NAME} PROPERTIES ENVIRONMENT "${env}")
  endif()
  # A program passes only when GoogleTest printed its summary of success
  # (a program that crashes under Wine may still exit with status 0) and it
  # exited with status 0.
  set_tests_properties(${ARG_NAME} PROPERTIES TIMEOUT 600
    PASS_REGULAR_EXPRESSION "\\[  PASSED  \\] [0-9]+ test"
    FAIL_REGULAR_EXPRESSION "\\[  FAILED  \\]|gtest-run: the test program ended with status")
  if(WIN32 AND ARG_LOCALE)
    # Wine keeps the user's locale values in the prefix and rewrites them when
    # a process of another locale starts on the same wineserver, so a test in
    # a locale of its own runs alone.
    set_tests_properties(${ARG_NAME} PROPERTIES RUN_SERIAL TRUE)
  endif()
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
  add_test(NAME ${target}_exports${HOST_TEST_SUFFIX}
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${objdump} -DLIBRARY=$<TARGET_FILE:${target}>
            "-DNAMES=${ARGN}" -P ${CMAKE_SOURCE_DIR}/cmake/CheckExports.cmake)
endfunction()
