#!/usr/bin/env bash
# Runs the targets of a fuzz build (QM_FUZZ), each for the given seconds, at most <processes> at once.
#   run_fuzzers.sh <build-fuzz/fuzz> <seconds> <processes> [target ...]    (default: every target)
# A target grows its corpus in <dir>/corpus/<target>, reading its seeds and saved crash inputs besides; a
# crash, leak, timeout or out-of-memory input is saved in <dir>/artifacts/<target>/ and fails the run. Each
# run's log is <dir>/logs/<target>.log; the summary gives executions, time and result per target.
set -euo pipefail
dir=$(cd "$1" && pwd)
seconds=$2
procs=$3
shift 3
src=$(cd "$(dirname "$0")" && pwd)
if [ $# -gt 0 ]; then targets=("$@"); else mapfile -t targets < "$dir/targets.txt"; fi

export QUENMOOR_NONINTERACTIVE=1 SDL_VIDEODRIVER=offscreen QM_FUZZ_WORK_DIR="$dir/work"
export LSAN_OPTIONS="suppressions=$src/../lsan.supp"
export dir seconds src

run_one() {
  local t=$1 seeds=()
  for d in "$dir/seeds/$t" "$src/seeds/$t" "$src/crashes/$t"; do [ -d "$d" ] && seeds+=("$d"); done
  mkdir -p "$dir/corpus/$t" "$dir/artifacts/$t" "$dir/logs"
  "$dir/fuzz_$t" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$dir/artifacts/$t/" "$dir/corpus/$t" "${seeds[@]}" >"$dir/logs/$t.log" 2>&1
  echo $? >"$dir/logs/$t.status"
}
export -f run_one
printf '%s\n' "${targets[@]}" | xargs -P "$procs" -I{} bash -c 'run_one {} || true'

failed=0
printf '%-14s %14s %8s  %s\n' target executions seconds result
for t in "${targets[@]}"; do
  log="$dir/logs/$t.log"
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  took=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -1)
  status=$(cat "$dir/logs/$t.status" 2>/dev/null || echo "?")
  found=$(find "$dir/artifacts/$t" -type f | wc -l)
  result=ok
  if [ "$status" != 0 ] || [ "$found" != 0 ]; then
    result="FAILED: exit $status, $found inputs in $dir/artifacts/$t (log: $log)"
    failed=1
  fi
  printf '%-14s %14s %8s  %s\n' "$t" "${execs:-?}" "${took:-?}" "$result"
done
exit $failed
