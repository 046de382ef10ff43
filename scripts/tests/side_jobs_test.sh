#!/usr/bin/env bash
# The test command's side jobs, started from a shell without job control (as CI starts it) and from
# one with it (set -m, as an interactive shell does): a job's exit status reaches wait_side either
# way, and stopping the jobs ends every program of a job's session.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
case ${1:-} in
  --help | -h)
    echo "usage: side_jobs_test.sh"
    echo "Starts side jobs as scripts/test does, with and without job control, and checks their statuses."
    exit 0 ;;
  "") ;;
  *)
    echo "side_jobs_test.sh: no arguments are taken (see --help)" >&2
    exit 2 ;;
esac

failures=0
# Every program started costs a fork and an exec on a busy machine: the waits below nap in the shell
# itself, on a pipe that never has data, rather than start a sleep each round.
exec {nap_fd}<> <(:)
nap() { read -r -t "$1" -u "$nap_fd" _ || true; }
# lines_of <start> <text>: the lines of the text that begin with start.
lines_of() {
  local line
  while IFS= read -r line; do
    [[ $line == "$1"* ]] && echo "$line"
  done <<<"$2"
}
# The processors a process may run on, as the kernel lists them in /proc/<pid>/status.
allowed_cpus() {
  local key value
  while read -r key value; do
    [[ $key == Cpus_allowed_list: ]] && echo "$value" && return
  done <"/proc/$1/status"
}
# The state letter of a process, from /proc/<pid>/stat (empty once it is gone).
process_state() {
  local rest
  { read -r rest <"/proc/$1/stat"; } 2>/dev/null || return 0
  rest=${rest##*) }
  echo "${rest%% *}"
}
check() {  # check <what> <expected> <got>
  if [[ $2 != "$3" ]]; then
    echo "FAILED: $1: expected $2, got $3"
    failures=$((failures + 1))
  else
    echo "ok: $1"
  fi
}

for form in plain job-control; do
  out=$(
    [[ $form == job-control ]] && set -m
    side=$(mktemp -d)
    trap 'rm -rf "$side"' EXIT
    source "$here/side_jobs.sh"
    start_side "$side/fails.log" "sleep 0.2; echo failing; exit 3"
    fails=${side_pids[-1]}
    start_side "$side/passes.log" "sleep 0.2; echo passing"
    passes=${side_pids[-1]}
    start_side "$side/hangs.log" "sleep 300 & echo \$! >$side/sleeper; wait"
    status=0; wait_side "$fails" || status=$?
    echo "fails=$status"
    status=0; wait_side "$passes" || status=$?
    echo "passes=$status"
    echo "logs=$(cat "$side/fails.log" "$side/passes.log" | tr '\n' ' ')"
    for _ in {1..200}; do [[ -s $side/sleeper ]] && break; nap 0.05; done
    sleeper=$(cat "$side/sleeper" 2>/dev/null)
    stop_side_jobs
    for _ in {1..200}; do kill -0 "$sleeper" 2>/dev/null || break; nap 0.05; done
    if [[ -n $sleeper ]] && ! kill -0 "$sleeper" 2>/dev/null; then echo "stopped=yes"; else echo "stopped=no"; fi
  )
  check "$form: a failing job's status" "fails=3" "$(lines_of fails= "$out")"
  check "$form: a passing job's status" "passes=0" "$(lines_of passes= "$out")"
  check "$form: the jobs' output" "logs=failing passing " "$(lines_of logs= "$out")"
  check "$form: a stopped job's programs end" "stopped=yes" "$(lines_of stopped= "$out")"
done

# A job that ended and was reaped leaves ids that may be another's: stopping the jobs then leaves a
# session that took the job's ids alone (here a program of its own session, written down as the job's).
out=$(
  side=$(mktemp -d)
  trap 'rm -rf "$side"' EXIT
  source "$here/side_jobs.sh"
  start_side "$side/ended.log" "true"
  ended=${side_pids[-1]}
  for _ in {1..200}; do [[ -s $side/side-job-1.session ]] && break; nap 0.05; done
  while kill -0 "$ended" 2>/dev/null && [[ $(process_state "$ended") != Z ]]; do nap 0.02; done
  setsid sleep 30 </dev/null >/dev/null 2>&1 &
  other=$!
  for _ in {1..200}; do [[ $(awk '{print $6}' "/proc/$other/stat" 2>/dev/null) == "$other" ]] && break; nap 0.02; done
  echo "$other" >"$side/side-job-1.session"
  stop_side_jobs
  # A signal sent is taken within this; the session left alone lives on through it.
  for _ in {1..60}; do kill -0 "$other" 2>/dev/null || break; nap 0.02; done
  if kill -0 "$other" 2>/dev/null; then echo "other=alive"; else echo "other=stopped"; fi
  kill "$other" 2>/dev/null
)
check "an ended job's ids, now another's, are left alone" "other=alive" "$(lines_of other= "$out")"

# A confined job's programs, and those they start later, run on the jobs' share of the processors;
# once waited for, a job has the command's own again. Needs two processors to tell them apart.
if (($(nproc) >= 2)); then
  out=$(
    side=$(mktemp -d)
    trap 'rm -rf "$side"' EXIT
    source "$here/side_jobs.sh"
    # Each job says where it may run once told to go on (a line through a pipe it waits on), from a
    # program it starts then.
    mkfifo "$side/go" "$side/go-raised" "$side/go-freed"
    job='read -r _ <GO; awk "/^Cpus_allowed_list:/ {print \$2}" /proc/self/status'
    start_side "$side/confined.log" "${job//GO/$side/go}"
    confined=${side_pids[-1]}
    start_side "$side/raised.log" "${job//GO/$side/go-raised}"
    raised=${side_pids[-1]}
    # Freed, a job runs on every processor again, still in the idle class.
    start_side "$side/freed.log" "${job//GO/$side/go-freed}; chrt -p \$\$"
    freed=${side_pids[-1]}
    for _ in {1..200}; do
      [[ -s $side/side-job-1.session && -s $side/side-job-2.session && -s $side/side-job-3.session ]] && break
      nap 0.05
    done
    listed() { cpu_numbers "$1" | paste -sd,; }  # one spelling of a list: "4,5,6,7" for "4-7"
    echo "own=$(listed "$own_cpus")"
    confine_side_jobs
    echo "share=$(listed "$(side_cpu_share)")"
    echo go >"$side/go"
    # The job waited for goes on once it has the command's processors back (wait_side waits on it).
    session=$(side_session "$raised")
    # Both lists are the kernel's own spelling, so they compare as they stand.
    (for _ in {1..1000}; do
      [[ $(allowed_cpus "$session") == "$own_cpus" ]] && break
      nap 0.02
    done; echo go >"$side/go-raised") &
    wait_side "$raised"
    echo "raised=$(listed "$(cat "$side/raised.log")")"
    wait "$confined"
    echo "confined=$(listed "$(cat "$side/confined.log")")"
    free_side_jobs
    echo go >"$side/go-freed"
    wait "$freed"
    echo "freed=$(listed "$(head -n 1 "$side/freed.log")")"
    echo "freed-policy=$(sed -n 's/.*scheduling policy: *//p' "$side/freed.log")"
  )
  share=$(lines_of share= "$out")
  own=$(lines_of own= "$out")
  check "the jobs' share is part of the processors" yes "$([[ -n ${share#share=} && ${share#share=} != "${own#own=}" ]] && echo yes)"
  check "a confined job's later program runs on the share" "confined=${share#share=}" "$(lines_of confined= "$out")"
  check "a job waited for runs on the command's processors" "raised=${own#own=}" "$(lines_of raised= "$out")"
  check "a job freed after the tests runs on the command's processors" "freed=${own#own=}" "$(lines_of freed= "$out")"
  check "a freed job stays in the idle class" "freed-policy=SCHED_IDLE" "$(lines_of freed-policy= "$out")"
fi
if ((failures > 0)); then
  echo "$failures failed"
  exit 1
fi
echo "all passed"
