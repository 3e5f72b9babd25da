#!/bin/sh
# Runs a GL test program on its own virtual X server (software rendering), so GL tests need no
# display. Listing the tests needs no context, so it runs directly.
for arg in "$@"; do
  case "$arg" in
    --gtest_list_tests) exec "$@" ;;
  esac
done
exec xvfb-run -a -s "-screen 0 1024x768x24 +extension GLX" "$@"
