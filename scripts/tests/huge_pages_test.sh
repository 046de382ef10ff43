#!/usr/bin/env bash
# The test command's g++ preload (scripts/huge_pages.c) against the system's own mmap: a program
# sees the same bytes, writes and faults in every form with the preload as without it, the same
# refusals with the same errors and what was at a fixed address left there, and only the private
# writable mappings of at least a huge page that the file covers whole are copied.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
case ${1:-} in
  --help | -h)
    echo "usage: huge_pages_test.sh"
    echo "Builds the g++ preload and a probe, maps a file in every form with and without it, compares."
    exit 0 ;;
  "") ;;
  *)
    echo "huge_pages_test.sh: no arguments are taken (see --help)" >&2
    exit 2 ;;
esac

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cc -O2 -Wall -shared -fPIC -o "$work/huge_pages.so" "$here/huge_pages.c" || exit 1
cc -O0 -Wall -rdynamic -o "$work/probe" "$here/tests/huge_pages_probe.c" || exit 1

plain=$("$work/probe" "$work/plain.bin") || { echo "FAILED: the probe alone"; exit 1; }
preloaded=$(LD_PRELOAD="$work/huge_pages.so" "$work/probe" "$work/preloaded.bin") ||
  { echo "FAILED: the probe with the preload"; exit 1; }
echo "without the preload:"; echo "$plain"
echo "with it:"; echo "$preloaded"

failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
# What a program sees is the same; only what backs the mapping may differ.
shopt -s extglob
[[ ${plain//backing=+([a-z])/} == "${preloaded//backing=+([a-z])/}" ]] ||
  fail "the preload changes what the program sees"
declare -A copied=([private-writable]=1 [private-writable-at-offset]=1 [private-writable-fixed]=1
  [private-writable-to-the-end]=1 [private-writable-part-of-a-page]=1 [private-writable-fixed-no-replace]=1)
# The forms the system refuses (the last where the system has the file).
declare -A refused=([private-writable-off-a-page]=1 [private-writable-growing-down]=1
  [private-writable-write-only-fixed]=1 [private-writable-path-only-fixed]=1
  [private-writable-of-a-file-that-maps-nothing]=1)
forms=0
while IFS= read -r line; do
  form=${line%%:*}
  forms=$((forms + 1))
  want=file
  [[ -n ${copied[$form]:-} ]] && want=anonymous
  [[ -n ${refused[$form]:-} ]] && want=none
  [[ $line == *" backing=$want" ]] || fail "$form: expected backing=$want: $line"
  [[ -n ${refused[$form]:-} || $line == *"at-asked-address=yes"* ]] ||
    fail "$form: not at the address asked for: $line"
done <<<"$preloaded"
while IFS= read -r line; do
  form=${line%%:*}
  want=file
  [[ -n ${refused[$form]:-} ]] && want=none
  [[ $line == *" backing=$want" ]] || fail "without the preload $form is backed by $want: $line"
  [[ -z ${refused[$form]:-} || $line == "$form: refused "* || $line == "$form: not-on-this-system "* ]] ||
    fail "without the preload $form is refused: $line"
done <<<"$plain"
((forms == 18)) || fail "expected 18 forms, the probe printed $forms"
for form in write-only path-only; do
  [[ $preloaded == *"private-writable-$form-fixed: refused "*" left=the-reservation "* ]] ||
    fail "a refused fixed mapping ($form) does not leave what was at the address"
done
[[ $preloaded == *"private-writable-past-the-end: "*"past-end=fault"* ]] ||
  fail "a page past the file's end no longer faults"
[[ $preloaded == *"shared-writable: "*"write=reaches-the-file"* ]] || fail "a shared mapping's write is lost"
[[ $preloaded == *"private-writable: "*"write=stays-private"* ]] || fail "a private mapping's write reaches the file"
((failures == 0)) && echo "ok: every form as without the preload"
exit $((failures > 0))
