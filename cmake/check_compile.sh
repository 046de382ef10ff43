#!/bin/sh
# Compile launcher of the check build: runs the compile command it is given, unless the object it
# names is listed in the file ZR_CHECK_SKIP names (one object per line, as the command names it):
# a source another build has compiled with the same compiler and arguments.
if [ -n "${ZR_CHECK_SKIP:-}" ]; then
  output=
  previous=
  for word in "$@"; do
    [ "$previous" = "-o" ] && output=$word
    previous=$word
  done
  if [ -n "$output" ] && grep -qxF -e "$output" "$ZR_CHECK_SKIP"; then
    exit 0
  fi
fi
exec "$@"
