#!/usr/bin/env bash
# Runs a GoogleTest program (through the given launcher, if any) and, when it
# ends with a status other than 0, says so in a line that the test's fail
# expression matches: a program that printed its success line and then
# crashed, or exited with an error, does not pass.
#
# The program writes to a file of its own, shown once it has ended: a process
# that Wine starts on its behalf and that outlives it (the desktop process
# inherits the standard error of the program that first needs it) must not
# hold the test runner's output open, or the runner waits for it for ever.
out=$(mktemp "${TMPDIR:-/tmp}/gtest-run.XXXXXX")
trap 'rm -f "$out"' EXIT
"$@" >"$out" 2>&1
status=$?
cat "$out"
if [ $status -ne 0 ]; then
  echo "gtest-run: the test program ended with status $status"
fi
exit $status
