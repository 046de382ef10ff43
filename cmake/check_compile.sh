#!/usr/bin/env bash
# Compile launcher of the check build. The check reads a target's sources a batch at a time (a
# generated source that includes several of ours), so that the headers they share are read once.
# Sources written to be compiled apart may not compile as one (two files' helpers of one name, a
# name one file's namespace hides from the next). When a batch fails, the sources its errors name
# leave it and the rest is read again as a batch (a file beside it, unity_N_cxx_restK.cxx, which
# stays there), until it compiles. A source that left is compiled on its own as the build gives it,
# and so is each source of a batch whose errors name none of them. Only what fails on its own fails
# the check, in the compiler's own words.
set -u
source_file=
depfile=
previous=
for word in "$@"; do
  case $previous in
    -c) source_file=$word ;;
    -MF) depfile=$word ;;
  esac
  previous=$word
done

if [[ $source_file != */Unity/unity_*_cxx.cxx || -z $depfile ]]; then
  exec "$@"
fi

arguments=("$@")
# compile <source> <depfile>: the given command with another source and dependency file.
compile() {
  local command=() word previous=
  for word in "${arguments[@]}"; do
    if [[ $previous == -c ]]; then
      word=$1
    elif [[ $previous == -MF ]]; then
      word=$2
    fi
    command+=("$word")
    previous=$word
  done
  "${command[@]}"
}

# named_in_errors <source>: whether an error in the log is the source's own.
named_in_errors() {
  NAME="$1:" awk 'index($0, ENVIRON["NAME"]) == 1 && /: (fatal )?error: / { named = 1 } END { exit !named }' "$log"
}

log=$(mktemp)
trap 'rm -f "$log"' EXIT
if "$@" 2>"$log"; then
  cat "$log" >&2
  exit 0
fi

batch=()
while IFS= read -r line; do
  if [[ $line =~ ^#include\ \"(.*)\"$ ]]; then
    batch+=("${BASH_REMATCH[1]}")
  fi
done <"$source_file"
if ((${#batch[@]} == 0)); then
  # Not a batch this launcher can read: its own failure stands.
  cat "$log" >&2
  exit 1
fi

alone=()
parts=()
round=0
while ((${#batch[@]} > 0)); do
  named=()
  kept=()
  for member in "${batch[@]}"; do
    if named_in_errors "$member"; then
      named+=("$member")
    else
      kept+=("$member")
    fi
  done
  if ((${#named[@]} == 0)); then
    alone+=("${batch[@]}")
    break
  fi
  alone+=("${named[@]}")
  batch=("${kept[@]}")
  ((${#batch[@]} == 0)) && break
  round=$((round + 1))
  rest_file=${source_file%.cxx}_rest$round.cxx
  {
    echo "/* $(basename "$source_file") without the sources its errors named */"
    for member in "${batch[@]}"; do printf '#include "%s"\n' "$member"; done
  } >"$rest_file" || {
    alone+=("${batch[@]}")
    break
  }
  parts+=("$depfile.rest$round")
  compile "$rest_file" "$depfile.rest$round" 2>"$log" && break
done

status=0
for member in "${alone[@]}"; do
  parts+=("$depfile.alone${#parts[@]}")
  compile "$member" "${parts[-1]}" || status=1
done

# Each compile wrote a dependency file of its own; ninja reads them as one.
: >"$depfile"
for part in "${parts[@]}"; do
  if [[ -e $part ]]; then
    cat "$part" >>"$depfile"
    rm -f "$part"
  fi
done
exit "$status"
