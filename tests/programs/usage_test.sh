#!/bin/sh
# Every program given on the command line answers --help with a usage line on standard
# output and status 0, and an argument it does not know with a usage line on standard
# error and status 2.
failed=0
for program in "$@"; do
  name=$(basename "$program")
  out=$("$program" --help 2>/dev/null)
  rc=$?
  case "$out" in usage:*) ;; *) echo "$name --help: no usage line"; failed=1 ;; esac
  [ "$rc" -eq 0 ] || { echo "$name --help: status $rc"; failed=1; }
  err=$("$program" --no-such-option 2>&1 >/dev/null)
  rc=$?
  case "$err" in *usage:*) ;; *) echo "$name --no-such-option: no usage line"; failed=1 ;; esac
  [ "$rc" -eq 2 ] || { echo "$name --no-such-option: status $rc"; failed=1; }
done
exit $failed
