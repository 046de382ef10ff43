#!/bin/bash
# Compares two builds of libnetacquire.so retrieving a scan: runs bench/netscan_retrieve of each build
# for base64 text, MTOM and DIME in retrieval modes 0 and 1, the two builds alternated (old first in odd
# rounds, new first in even ones), and prints per build the medians over the rounds of the rate (MiB/s)
# and the client's processor seconds per GiB at each mode and chunk size over HTTP, and of curl's rate
# and processor time in the same runs; then per build the ratio of mode 1's median processor time to
# mode 0's.
set -euo pipefail

usage() {
  cat <<'EOF'
usage: bench/compare_retrieve.sh [--rounds R] [--size-mib N] [--chunks-kib K,K] OLD_BUILD NEW_BUILD
  OLD_BUILD and NEW_BUILD are release build folders (cmake --preset release; ninja -C <folder>
  netscan_retrieve), each holding bench/netscan_retrieve linked against its own libnetacquire.so
  (both benches built from a source that takes --modes). Runs each R times (3) per transfer (base64,
  mtom, dime) with an N MiB image (256) at the chunk sizes given (1024,4096 KiB) in retrieval modes
  0 and 1, old and new alternated, and prints the medians over HTTP; the raw
  bench output goes to a folder it names. A quiet machine gives the figures that count; on a loaded
  one only the ratios within one run mean anything.
EOF
}

rounds=3
size_mib=256
chunks=1024,4096
while [ $# -gt 0 ]; do
  case "$1" in
    --help | -h) usage; exit 0 ;;
    --rounds | --size-mib | --chunks-kib)
      [ $# -ge 2 ] || { echo "compare_retrieve: $1 needs a value" >&2; usage >&2; exit 2; }
      case "$1" in
        --rounds) rounds=$2 ;;
        --size-mib) size_mib=$2 ;;
        --chunks-kib) chunks=$2 ;;
      esac
      shift 2 ;;
    -*) echo "compare_retrieve: unknown option $1" >&2; usage >&2; exit 2 ;;
    *) break ;;
  esac
done
if [ $# -ne 2 ]; then
  echo "compare_retrieve: give the old and the new build folder" >&2
  usage >&2
  exit 2
fi
case "$rounds$size_mib" in
  *[!0-9]*) echo "compare_retrieve: --rounds and --size-mib take whole numbers" >&2; exit 2 ;;
esac
declare -A bench=([old]="$1/bench/netscan_retrieve" [new]="$2/bench/netscan_retrieve")
for build in old new; do
  if [ ! -x "${bench[$build]}" ]; then
    echo "compare_retrieve: no ${bench[$build]}" >&2
    exit 2
  fi
done

out=$(mktemp -d "${TMPDIR:-/tmp}/compare-retrieve.XXXXXX")
echo "raw output in $out; load at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
for round in $(seq 1 "$rounds"); do
  order="old new"
  [ $((round % 2)) -eq 0 ] && order="new old"
  for transfer in base64 mtom dime; do
    for build in $order; do
      file="$out/$build-$transfer-$round.txt"
      if ! "${bench[$build]}" --size-mib "$size_mib" --chunks-kib "$chunks" --transfer "$transfer" --modes 0,1 \
        >"$file" 2>&1; then
        echo "compare_retrieve: the $build build failed on $transfer, see $file" >&2
        exit 1
      fi
    done
  done
  echo "round $round done; load: $(cut -d' ' -f1-3 /proc/loadavg)"
done

# Rows "<build> <what> <mode> <chunk> <MiB/s> <CPU s/GiB> <fresh memory s/GiB>" from every run, then
# their medians, then mode 1's median processor time over mode 0's.
for file in "$out"/*-*-*.txt; do
  name=$(basename "$file" .txt)
  build=${name%%-*}
  rest=${name#*-}
  transfer=${rest%-*}
  awk -v build="$build" -v transfer="$transfer" '
    $1 == "HTTP" && $2 ~ /^[0-9]+$/ && $3 ~ /^[0-9]+$/ { print build, transfer, $2, $3, $4, $5, $6 }
    $1 == "curl" { print build, "curl", "-", "-", $3, $4, 0 }' "$file"
done | sort -k2,2 -k3,3 -k4,4n -k1,1r | awk '
  function median(list,   n, values, i, j, t) {
    n = split(list, values, " ")
    for (i = 2; i <= n; i++) for (j = i; j > 1 && values[j - 1] + 0 > values[j] + 0; j--) {
      t = values[j]; values[j] = values[j - 1]; values[j - 1] = t
    }
    return n % 2 ? values[(n + 1) / 2] : (values[n / 2] + values[n / 2 + 1]) / 2
  }
  { key = $2 " " $3 " " $4 " " $1; rate[key] = rate[key] " " $5; cpu[key] = cpu[key] " " $6; memory[key] = memory[key] " " $7
    if (!(key in seen)) { seen[key] = 1; keys[++count] = key } }
  END {
    printf "\nmedians over HTTP (%s)\n%-8s %4s %9s %6s %10s %10s %12s\n", "MiB/s, client processor s/GiB, of it about the image'"'"'s fresh memory", "transfer", "mode", "chunk KiB", "build", "MiB/s", "CPU s/GiB", "of it memory"
    for (i = 1; i <= count; i++) {
      split(keys[i], parts, " ")
      printf "%-8s %4s %9s %6s %10.1f %10.2f %12.2f\n", parts[1], parts[2], parts[3], parts[4], median(rate[keys[i]]), median(cpu[keys[i]]), median(memory[keys[i]])
    }
    printf "\nmode 1 / mode 0, median processor time (aim: at most 1.5)\n%-8s %9s %6s %8s\n", "transfer", "chunk KiB", "build", "ratio"
    for (i = 1; i <= count; i++) {
      split(keys[i], parts, " ")
      if (parts[2] != "0") continue
      one = parts[1] " 1 " parts[3] " " parts[4]
      if (!(one in seen) || median(cpu[keys[i]]) <= 0) continue
      printf "%-8s %9s %6s %8.2f\n", parts[1], parts[3], parts[4], median(cpu[one]) / median(cpu[keys[i]])
    }
  }'
echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
