#!/bin/sh
# Runs the command as the user nobody when started as root, which ignores mode bits, and as it
# is otherwise or where nobody cannot reach the program.
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null 2>&1 && id nobody >/dev/null 2>&1; then
  set -- setpriv --reuid="$(id -u nobody)" --regid="$(id -g nobody)" --clear-groups env HOME="${TMPDIR:-/tmp}" "$@"
  if "$@" --gtest_list_tests >/dev/null 2>&1; then exec "$@"; fi
  shift 6
fi
exec "$@"
