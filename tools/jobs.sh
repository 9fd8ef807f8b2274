#!/bin/sh
# How many jobs the Makefile's builds and test runs take: $JOBS where given
# (`make test JOBS=4`), else the N of the caller's own `make -jN` (make passes it in
# MAKEFLAGS), else as many as the CPUs this process may use (nproc counts its affinity).
if [ -n "$JOBS" ]; then
  echo "$JOBS"
  exit 0
fi
n=
for flag in $MAKEFLAGS; do
  case $flag in
    -j[0-9]*) n=${flag#-j} ;;
    --jobs=[0-9]*) n=${flag#--jobs=} ;;
  esac
done
echo "${n:-$(nproc)}"
