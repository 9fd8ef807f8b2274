#!/bin/bash
# The Makefile's job count for its builds and test runs: a count the caller gives, as
# `make -jN` or JOBS=N, is the one used; without one, the CPUs this process may use.
# Run by CTest with the project's root as its argument.
root=$1
failures=0
expect() {  # WANTED DESCRIPTION COMMAND...
  local wanted=$1 what=$2
  shift 2
  local got
  got=$("$@" 2>&1)
  if [[ $got != "$wanted" ]]; then
    echo "FAIL: $what: $got, wanted $wanted"
    failures=1
  fi
}
# Whatever make this test itself runs under says nothing of the runs below.
unset MAKEFLAGS MFLAGS MAKELEVEL JOBS
expect 3 "make -j3" make -s -C "$root" -j3 jobs
expect 4 "make --jobs=4" make -s -C "$root" --jobs=4 jobs
expect 5 "make JOBS=5" make -s -C "$root" JOBS=5 jobs
expect 6 "JOBS=6 make" env JOBS=6 make -s -C "$root" jobs
expect "$(nproc)" "make alone" make -s -C "$root" jobs
if command -v taskset >/dev/null; then
  expect 1 "make on one CPU" taskset -c "$(taskset -pc $$ | sed 's/.*: *//; s/[,-].*//')" \
    make -s -C "$root" jobs
fi
exit $failures
