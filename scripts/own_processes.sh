#!/usr/bin/env bash
# Runs a command in a process table of its own: a new PID namespace with its own /proc, whose first
# process waits for the command and reaps whatever is left to it. scripts/test runs the tests and
# the demos so.
#
# The installer's trust rule reads /proc for the users of processes holding a group: on the machine
# that runs the tests, a process of another user that holds root's group for a moment (a service,
# something run to watch the machine) makes root's 0775 folders unsound, and the layouts the tests
# build (root under umask 002) would then fail for a process they never started. In a table of their
# own they see their own processes and those they start, and nothing else.
#
# Needs root (a PID namespace asks for CAP_SYS_ADMIN); without it, or where the kernel refuses the
# namespace, the command runs as it is and a line on stderr says so. The exit status is the
# command's (128 + the signal's number when a signal ended it).
set -euo pipefail
usage="usage: scripts/own_processes.sh <command> [<argument>...]"
case ${1:-} in
  -h | --help)
    echo "$usage"
    echo "  Runs the command in a PID namespace of its own with its own /proc (as root), so that it sees"
    echo "  only its own processes; elsewhere runs it as it is."
    exit 0 ;;
  "")
    echo "scripts/own_processes.sh: a command is needed" >&2
    echo "$usage" >&2
    exit 2 ;;
esac

if [[ $(id -u) != 0 ]]; then
  echo "own_processes: not root, so the command sees every process of the machine" >&2
  exec "$@"
fi
if ! unshare --pid --fork --mount-proc true 2>/dev/null; then
  echo "own_processes: no PID namespace here, so the command sees every process of the machine" >&2
  exec "$@"
fi
# The namespace's first process is a shell that waits: the kernel gives it every orphan of the
# command, and a waiting shell reaps each child that ends (a zombie would still show its user and
# groups in /proc). A shell without job control starts a background command with SIGINT and SIGQUIT
# ignored and its input from /dev/null: the command gets them back as its caller had them, or
# Ctrl-C at a terminal would stop nothing. --kill-child ends the whole namespace when unshare itself
# is killed.
exec unshare --pid --fork --mount-proc --kill-child \
  bash -c '( trap - INT QUIT; exec "$@" ) <&0 & wait $!' own-processes "$@"
