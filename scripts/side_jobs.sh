# Side jobs of the test command, sourced by scripts/test: work started first at the lowest
# priority, whose exit status is read once the command waits for it.
#
# A side job runs in a session of its own, so that stopping it stops its compilers too (ninja starts
# each in a process group of its own, within the session). The kernel schedules each session as one
# group (autogroup) with its own nice, whatever the nice of the processes in it, so the job lowers
# its group's nice too and runs in the idle class: it takes only the time the dev build and the
# demos leave, on 2 cores as on 8.
#
# setsid forks when it is started as a process group's leader, which every background job of a
# shell with job control (set -m) is: without --wait it would then return 0 at once, and a failing
# job would pass. With --wait it waits for the job and gives its status either way. The session's
# id is the job's own shell's, which writes it down first, since with the fork it is not $!.
#
# Needs $side, a folder for the jobs' files.
side_pids=()
declare -A side_sessions=()
side_job_count=0
# start_side <log> <command>: the command, by bash, as a side job writing to <log>.
start_side() {
  local log=$1; shift
  side_job_count=$((side_job_count + 1))
  local session_file=$side/side-job-$side_job_count.session
  rm -f "$session_file"
  setsid --wait bash -c 'echo $$ >"$2"
    echo 19 >/proc/self/autogroup 2>/dev/null || true
    exec chrt --idle 0 nice -n 19 bash -c "$1"' side-job "$1" "$session_file" >"$log" 2>&1 &
  side_pids+=($!)
  side_sessions[$!]=$session_file
}
# The session of a side job, once its shell has written it down; its waiter's id until then.
side_session() {
  local job=$1 session=
  [[ -s ${side_sessions[$job]:-} ]] && read -r session <"${side_sessions[$job]}"
  echo "${session:-$job}"
}
# A job that has ended is left alone: its ids may be another's by now (side_job_running).
stop_side_jobs() {
  local pid
  for pid in "${side_pids[@]}"; do
    side_job_running "$pid" || continue
    pkill -s "$(side_session "$pid")" 2>/dev/null || true
    kill "$pid" 2>/dev/null || true
  done
}
# The processors the command may use, as a list taskset reads ("0-3,6"), and one processor a line.
own_cpus=$(awk '/^Cpus_allowed_list:/ {print $2}' /proc/self/status 2>/dev/null)
cpu_numbers() {
  local range
  for range in ${1//,/ }; do
    if [[ $range == *-* ]]; then seq "${range%-*}" "${range#*-}"; else echo "$range"; fi
  done
}
# side_cpu_share: the last half of the command's processors (one at least), as a list taskset reads.
side_cpu_share() {
  local cpus
  mapfile -t cpus < <(cpu_numbers "$own_cpus")
  local half=$(( ${#cpus[@]} / 2 ))
  ((half > 0)) || half=1
  local IFS=,
  echo "${cpus[*]: -half}"
}
# side_job_running <job>: whether the job's session is still there. Once a job has ended, the shell
# may have reaped its waiter unasked, and the ids of both may be another's: the waiter must still be
# this shell's child, and the session's first program the waiter itself (setsid did not fork) or
# its child.
side_job_running() {
  local job=$1 session
  session=$(side_session "$job")
  [[ $(awk '$3 != "Z" {print $4}' "/proc/$job/stat" 2>/dev/null) == "$BASHPID" ]] &&
    [[ $session == "$job" || $(awk '{print $4}' "/proc/$session/stat" 2>/dev/null) == "$job" ]]
}
# set_side_cpus <job> <cpus>: every program of the job's session may run on these processors only;
# what they start later inherits it. A program started between the listing and the setting keeps
# the processors it had: the listing is made twice.
set_side_cpus() {
  local job=$1 cpus=$2 pid session round
  session=$(side_session "$job")
  for round in 1 2; do
    for pid in $(pgrep -s "$session" 2>/dev/null); do
      taskset -a -p -c "$cpus" "$pid" >/dev/null 2>&1 || true
    done
  done
}
# confine_side_jobs: every side job to its share of the processors (side_cpu_share), so that work
# of the command's own that mostly waits (the tests) keeps the other processors to itself; in the
# idle class the jobs take the share's processors only while that work leaves them idle.
confine_side_jobs() {
  local pid share
  share=$(side_cpu_share)
  for pid in "${side_pids[@]}"; do
    side_job_running "$pid" && set_side_cpus "$pid" "$share"
  done
}
# free_side_jobs: every side job back on all the command's processors, still in the idle class: once
# the tests are done, what the command waits on next (the release build, the demos) comes first, and
# the rest takes every processor they leave, not only its share.
free_side_jobs() {
  local pid
  [[ -n $own_cpus ]] || return 0
  for pid in "${side_pids[@]}"; do
    side_job_running "$pid" && set_side_cpus "$pid" "$own_cpus"
  done
}
# wait_side <job>: the job's exit status. Once the command waits on a side job, that job gets the
# command's own priority and processors back: in the idle class beside other work on the machine it
# would hardly get a CPU. Every program of its session, compiles already running included, and its
# group (the kernel's autogroup of the session) are raised; what they start later inherits it.
own_group_nice=$(awk '{print $3}' /proc/self/autogroup 2>/dev/null || echo 0)
wait_side() {
  local job=$1 pid session
  session=$(side_session "$job")
  [[ -z $own_cpus ]] || set_side_cpus "$job" "$own_cpus"
  for pid in $(pgrep -s "$session" 2>/dev/null); do
    chrt --other -p 0 "$pid" >/dev/null 2>&1 || true
    renice -n "$(nice)" -p "$pid" >/dev/null 2>&1 || true
  done
  # A job that has ended has no group left to raise.
  { echo "$own_group_nice" >"/proc/$session/autogroup"; } 2>/dev/null || true
  local status=0 left=()
  wait "$job" || status=$?
  # Once reaped, its id may go to another process: it is no longer ours to stop.
  for pid in "${side_pids[@]}"; do
    [[ $pid == "$job" ]] || left+=("$pid")
  done
  side_pids=("${left[@]}")
  unset "side_sessions[$job]"
  return "$status"
}
