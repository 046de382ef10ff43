#!/usr/bin/env bash
# The test command's g++ preload (scripts/huge_pages.c) against the system's own mmap: a program
# sees the same bytes, writes and faults in every form with the preload as without it (a mapping
# grown with mremap, moved first or not, included), the same refusals with the same errors and what
# was at a fixed address left there, and only the private writable mappings of at least a huge page
# that the file covers whole, and holds on its disk, are copied; and only in g++'s compilers: a
# program of another name gets no copy.
#
# A form that cannot be made here (the kernel shows no file that maps nothing) is left out after
# the others were compared, and the test skips (CTest's SKIP_RETURN_CODE) with the reason as its
# last line, for the command's list of skips to judge.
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
# The preload serves a program by the name of the file it runs: a copy of the probe by g++'s
# compiler's name is served, the probe itself not.
cp "$work/probe" "$work/cc1plus" || exit 1

plain=$("$work/probe" "$work/plain.bin") || { echo "FAILED: the probe alone"; exit 1; }
preloaded=$(LD_PRELOAD="$work/huge_pages.so" "$work/cc1plus" "$work/preloaded.bin") ||
  { echo "FAILED: the probe with the preload"; exit 1; }
other=$(LD_PRELOAD="$work/huge_pages.so" "$work/probe" "$work/other.bin") ||
  { echo "FAILED: the probe with the preload, by a name not a compiler's"; exit 1; }
echo "without the preload:"; echo "$plain"
echo "with it, as g++'s compiler:"; echo "$preloaded"

failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
# What a program sees is the same, form by form; only what backs the mapping may differ.
shopt -s extglob
declare -A seen_plain=()
while IFS= read -r line; do seen_plain[${line%%:*}]=${line//backing=+([a-z])/}; done <<<"$plain"
while IFS= read -r line; do
  [[ ${line//backing=+([a-z])/} == "${seen_plain[${line%%:*}]:-}" ]] ||
    fail "${line%%:*}: the preload changes what the program sees: $line"
done <<<"$preloaded"
((${#seen_plain[@]} == $(wc -l <<<"$preloaded"))) || fail "the preload changes the forms the probe makes"
declare -A copied=([private-writable]=1 [private-writable-at-offset]=1 [private-writable-fixed]=1
  [private-writable-to-the-end]=1 [private-writable-part-of-a-page]=1 [private-writable-fixed-no-replace]=1
  [private-writable-grown]=1 [private-writable-grown-past-the-end]=1 [private-writable-moved-then-grown]=1)
# The forms the system refuses (the last where the system has the file).
declare -A refused=([private-writable-off-a-page]=1 [private-writable-growing-down]=1
  [private-writable-write-only-fixed]=1 [private-writable-path-only-fixed]=1
  [private-writable-of-a-file-that-maps-nothing]=1)
forms=0
left_out=()
while IFS= read -r line; do
  form=${line%%:*}
  forms=$((forms + 1))
  if [[ $line == "$form: not-on-this-system "* ]]; then
    left_out+=("$form")
    continue
  fi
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
((forms == 22)) || fail "expected 22 forms, the probe printed $forms"
[[ $other == "$plain" ]] || fail "a program not named as g++'s compilers sees a mapping the preload made:
$other"
for form in write-only path-only; do
  [[ $preloaded == *"private-writable-$form-fixed: refused "*" left=the-reservation "* ]] ||
    fail "a refused fixed mapping ($form) does not leave what was at the address"
done
[[ $preloaded == *"private-writable-past-the-end: "*"past-end=fault"* ]] ||
  fail "a page past the file's end no longer faults"
[[ $preloaded == *"shared-writable: "*"write=reaches-the-file"* ]] || fail "a shared mapping's write is lost"
[[ $preloaded == *"private-writable: "*"write=stays-private"* ]] || fail "a private mapping's write reaches the file"
[[ $preloaded == *"private-writable-grown-past-the-end: "*"past-end=fault"* ]] ||
  fail "a page a growth added past the file's end no longer faults"
((failures == 0)) || exit 1
echo "ok: every form as without the preload"
if ((${#left_out[@]} > 0)); then
  echo "left out: ${left_out[*]}"
  echo "the kernel shows no file that maps nothing here (/sys/kernel/btf/vmlinux)"
  exit 77
fi
exit 0
