#!/usr/bin/env bash
# Runs a GoogleTest program (through the given launcher, if any) and, when it
# ends with a status other than 0, says so in a line that the test's fail
# expression matches: a program that printed its success line and then
# crashed, or exited with an error, does not pass.
"$@"
status=$?
if [ $status -ne 0 ]; then
  echo "gtest-run: the test program ended with status $status"
fi
exit $status
