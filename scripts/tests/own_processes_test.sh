#!/usr/bin/env bash
# The test command's process table (scripts/own_processes.sh): a command run through it does not see
# a process of another user holding a group outside it, sees its own, gets no zombie of an
# orphan it left, leaves no process behind, ends with the command's own status, and passes a SIGTERM
# sent to it on to the command; a run that is not root's runs the command as it is.
#
# Needs root: without it the test skips (CTest's SKIP_RETURN_CODE) with the reason as its last line.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
wrapper=$here/own_processes.sh
case ${1:-} in
  --help | -h)
    echo "usage: own_processes_test.sh"
    echo "Runs commands through scripts/own_processes.sh beside a process of another user and checks what they see."
    exit 0 ;;
  "") ;;
  *)
    echo "own_processes_test.sh: no arguments are taken (see --help)" >&2
    exit 2 ;;
esac

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}
expect_status() {  # <what> <expected> <actual>
  [[ $2 == "$3" ]] || fail "$1: exit status $3, expected $2"
}

bash "$wrapper" --help >/dev/null
expect_status "--help" 0 $?
bash "$wrapper" 2>/dev/null
expect_status "no command" 2 $?

if [[ $(id -u) != 0 ]]; then
  echo "needs root"
  exit 77
fi

# The group the holders hold. Not root's: the test runs beside the others, in the table of the whole
# run, which sees every process below it too, and a holder of root's group would make root's 0775
# folders unsound for the layouts the others build. No test makes anything of this group's.
group=64990
# Every process of the table this shell sees that acts as user 1 and holds the group, one line each:
# "<pid> <command>". The same reading the trust rule makes of /proc/<pid>/status.
holders_of_the_group='
  for status in /proc/[0-9]*/status; do
    uid= groups=
    while read -r key a b c d rest; do
      case $key in
        Uid:) uid=$b ;;
        Gid:) groups="$groups $a $b $c $d" ;;
        Groups:) groups="$groups $a $b $c $d $rest" ;;
      esac
    done 2>/dev/null <"$status"
    [[ $uid == 1 && " $groups " == *" '$group' "* ]] || continue
    pid=${status#/proc/}
    echo "${pid%/status} $(tr "\0" " " <"/proc/${pid%/status}/cmdline" 2>/dev/null)"
  done'

# A process of user 1 holding the group, as a service of the machine might hold root's.
setpriv --reuid=1 --regid=$group --clear-groups sleep 300 &
holder=$!
trap 'kill "$holder" 2>/dev/null; wait "$holder" 2>/dev/null' EXIT
for _ in $(seq 100); do
  [[ $(stat -c %u "/proc/$holder" 2>/dev/null) == 1 ]] && grep -q "^Gid:.$group" "/proc/$holder/status" && break
  sleep 0.05
done

outside=$(bash -c "$holders_of_the_group")
[[ $outside == *"$holder "* ]] || fail "the reading does not find the holder outside (it found: '$outside')"

inside=$(bash "$wrapper" bash -c "$holders_of_the_group")
expect_status "the reading inside" 0 $?
[[ -z $inside ]] || fail "a command run through it sees the holder: '$inside'"
# It sees its own processes, those of another user among them, once setpriv has become that user.
inside=$(bash "$wrapper" bash -c 'setpriv --reuid=1 --regid='$group' --clear-groups sleep 30 &
  for _ in {1..200}; do seen=$(bash -c "$1"); [[ -z $seen ]] || break; sleep 0.05; done
  echo "$seen"; kill %1' own-holder "$holders_of_the_group")
[[ $inside == *"sleep 30"* ]] || fail "a command run through it does not see its own process of user 1: '$inside'"

# The command has what its caller gave it: SIGINT and SIGQUIT as the caller has them (Ctrl-C at a
# terminal stops it), and the caller's standard input.
outside_ignored=$(awk '/^SigIgn:/ {print $2}' /proc/self/status)
inside_ignored=$(bash "$wrapper" awk '/^SigIgn:/ {print $2}' /proc/self/status)
[[ $inside_ignored == "$outside_ignored" ]] ||
  fail "a command run through it ignores signals its caller does not: SigIgn $inside_ignored, the caller's $outside_ignored"
read_in=$(echo "a line of input" | bash "$wrapper" cat)
[[ $read_in == "a line of input" ]] || fail "a command run through it does not read its caller's input: '$read_in'"

# The command's status, its signal's too.
bash "$wrapper" bash -c 'exit 7'
expect_status "a command that exits 7" 7 $?
bash "$wrapper" bash -c 'kill -TERM $$'
expect_status "a command ended by SIGTERM" 143 $?

# A SIGTERM sent to the wrapper itself reaches the command, and the wrapper ends by that signal
# (143 to its caller) once the command has ended, however the command ended: not when the command
# would have ended on its own, with the command's status. Its sleep is named for this run alone.
told=$(mktemp -d)
bash "$wrapper" bash -c 'trap "echo taken >\"\$1/term\"; exit 0" TERM; : >"$1/ready"; sleep "$2" & wait' \
  told "$told" "20.$$" &
wrapped=$!
for _ in {1..200}; do [[ -e $told/ready ]] && break; sleep 0.05; done
kill -TERM "$wrapped"
wait "$wrapped"
expect_status "a wrapper sent SIGTERM while its command runs" 143 $?
[[ $(cat "$told/term" 2>/dev/null) == taken ]] || fail "a SIGTERM sent to the wrapper did not reach its command"
if pgrep -f "sleep 20.$$" >/dev/null; then
  fail "a process the command started outlives a SIGTERM sent to the wrapper"
  pkill -f "sleep 20.$$"
fi
rm -rf "$told"

# An orphan the command leaves is reaped once it ends: it would stay a zombie, still showing its
# user and groups.
left_state=$(bash "$wrapper" bash -c 'orphan=$( (sleep 0.2 >/dev/null 2>&1 & echo $!) )
  for _ in {1..200}; do [[ -e /proc/$orphan ]] || break; sleep 0.05; done
  awk "/^State:/ {print \$2}" "/proc/$orphan/status" 2>/dev/null')
[[ -z $left_state ]] || fail "an orphan the command left is still there once it ended (state $left_state)"

# Nothing the command started outlives it: the wrapper returns once the namespace is gone. The
# sleep's length names this run's alone (another run of this test may be going on).
left=271.$$
bash "$wrapper" bash -c 'sleep "$1" & disown; exit 0' left-behind "$left"
if pgrep -f "sleep $left" >/dev/null; then
  fail "a process the command started outlives it"
  pkill -f "sleep $left"
fi

# A run that is not root's runs the command as it is and says so.
said=$(setpriv --reuid=65534 --regid=65534 --clear-groups bash "$wrapper" bash -c "$holders_of_the_group; exit 5" 2>&1)
status=$?
expect_status "a run of another user" 5 "$status"
[[ $said == *"not root, so the command sees every process of the machine"* ]] || fail "a run of another user does not say so: '$said'"
[[ $said == *"$holder "* ]] || fail "a run of another user does not see the machine's processes: '$said'"

if ((failures > 0)); then
  echo "$failures failed"
  exit 1
fi
echo "every check passed"
