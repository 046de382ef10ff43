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
# command's (128 + the signal's number when a signal ended it). A SIGTERM sent to this script reaches
# the command, and once the command has ended the script ends by that signal.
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
# Waits for the child $1 to end and sets `status` to its exit status. A signal that a trap of the
# shell takes (the trap counts it in `signals`) cuts a wait short: the wait is made again.
wait_for() {
  local before
  while :; do
    before=$signals
    status=0
    wait "$1" || status=$?
    ((signals != before)) || return 0
  done
}

# The namespace's first process is a shell that waits: the kernel gives it every orphan of the
# command, and a waiting shell reaps each child that ends (a zombie would still show its user and
# groups in /proc). A shell without job control starts a background command with SIGINT and SIGQUIT
# ignored and its input from /dev/null: the command gets them back as its caller had them, or
# Ctrl-C at a terminal would stop nothing. The first process of a PID namespace takes only the
# signals it has a handler for: its handler passes a SIGTERM on to the command, and it waits on
# until the command has ended.
# shellcheck disable=SC2016 # expanded by the first process
first_process="$(declare -f wait_for)"'
  passed= wanted= signals=0
  pass_term() {
    [[ -n ${command:-} && -z $passed ]] || return 0
    passed=1
    kill -TERM "$command" 2>/dev/null || true
  }
  trap "signals=\$((signals + 1)); wanted=1; pass_term" TERM
  ( trap - INT QUIT; exec "$@" ) <&0 &
  command=$!
  [[ -z $wanted ]] || pass_term
  wait_for "$command"
  exit "$status"'

# unshare holds SIGTERM (and SIGINT) until its child ends and then drops it, so this shell stays
# between the caller and unshare: a SIGTERM it gets goes to the namespace's first process once that
# has started the command, and ends the namespace at once before (nothing of the command ran yet).
# unshare ends with this shell however it ends (its parent-death signal), and --kill-child ends the
# whole namespace when unshare itself is killed. Ctrl-C reaches the command from the terminal: this
# shell waits for it to end then, as for any other SIGINT.
namespace='' term='' passed='' signals=0
pass_term() {
  [[ -n $namespace && -z $passed ]] || return 0
  passed=1
  local first
  first=$(pgrep -P "$namespace" || true)
  if [[ -n $first ]] && pgrep -P "$first" >/dev/null; then
    kill -TERM "$first" 2>/dev/null || true
  else
    kill -KILL "$namespace" 2>/dev/null || true
  fi
}
trap 'signals=$((signals + 1)); term=1; pass_term' TERM
trap 'signals=$((signals + 1))' INT
( trap - INT QUIT; exec setpriv --pdeathsig KILL unshare --pid --fork --mount-proc --kill-child \
  bash -c "$first_process" own-processes "$@" ) <&0 &
namespace=$!
[[ -z $term ]] || pass_term
wait_for "$namespace"
if [[ -n $term ]]; then
  trap - TERM
  kill -TERM $$
fi
exit "$status"
