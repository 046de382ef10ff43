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
    for _ in $(seq 100); do [[ -s $side/sleeper ]] && break; sleep 0.05; done
    sleeper=$(cat "$side/sleeper" 2>/dev/null)
    stop_side_jobs
    for _ in $(seq 100); do kill -0 "$sleeper" 2>/dev/null || break; sleep 0.05; done
    if [[ -n $sleeper ]] && ! kill -0 "$sleeper" 2>/dev/null; then echo "stopped=yes"; else echo "stopped=no"; fi
  )
  check "$form: a failing job's status" "fails=3" "$(grep '^fails=' <<<"$out")"
  check "$form: a passing job's status" "passes=0" "$(grep '^passes=' <<<"$out")"
  check "$form: the jobs' output" "logs=failing passing " "$(grep '^logs=' <<<"$out")"
  check "$form: a stopped job's programs end" "stopped=yes" "$(grep '^stopped=' <<<"$out")"
done
if ((failures > 0)); then
  echo "$failures failed"
  exit 1
fi
echo "all passed"
