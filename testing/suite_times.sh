#!/usr/bin/env bash
# Measures the test suites of two build folders in turns (A, B, A, B, ...):
# the tests' own times added up (ctest's time of each test) and the wall
# time of `ctest -j8`, once with the machine left alone ("quiet") and once
# while another build keeps it busy ("busy": a scratch build of A's
# sources, from clean, over and over, on every core). Prints the medians
# per build and condition, and B/A.
#
#   testing/suite_times.sh BUILD_A BUILD_B [ROUNDS]
#
# ROUNDS (default 5) is how many times each build is measured in each
# condition. BUSY_JOBS sets the load's build jobs (default: nproc). The
# load runs only while a busy measurement does, at most BUSY_LIMIT seconds
# each (default 600); it is ended by its process group, also when this
# script is interrupted. Both builds must be built; a failed test is
# counted with its time and told, and the output of its run kept. On a
# shared machine "quiet" is only as quiet as the others leave it: compare
# the two builds, not the figures of different runs.
set -euo pipefail

if [ $# -lt 2 ] || [ $# -gt 3 ]; then
  echo "usage: $0 BUILD_A BUILD_B [ROUNDS]" >&2
  exit 2
fi
rounds=${3:-5}
if ! [[ $rounds =~ ^[1-9][0-9]*$ ]]; then
  echo "$0: ROUNDS must be a positive number" >&2
  exit 2
fi
for dir in "$1" "$2"; do
  if [ ! -f "$dir/CTestTestfile.cmake" ]; then
    echo "$0: $dir: not a build folder with tests" >&2
    exit 2
  fi
done
build_a=$(cd "$1" && pwd)
build_b=$(cd "$2" && pwd)
busy_jobs=${BUSY_JOBS:-$(nproc)}
busy_limit=${BUSY_LIMIT:-600}
source_dir=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build_a/CMakeCache.txt")

work=$(mktemp -d)
kept=
busy_pid=
stop_busy() {
  if [ -n "$busy_pid" ]; then
    kill -TERM -- "-$busy_pid" 2>/dev/null || true
    wait "$busy_pid" 2>/dev/null || true
    busy_pid=
  fi
}
trap 'stop_busy; rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

echo "configuring the busy load: a scratch build of $source_dir"
cmake -S "$source_dir" -B "$work/scratch" -DCMAKE_BUILD_TYPE=Release >"$work/scratch.log" 2>&1

# The load, started from clean so that every busy run meets the same work,
# in a process group of its own (job control) that stop_busy ends whole.
start_busy() {
  cmake --build "$work/scratch" --target clean >/dev/null 2>&1
  set -m
  # shellcheck disable=SC2016 # the inner shell expands them
  timeout "$busy_limit" bash -c 'while :; do
      cmake --build "$1" -j"$2" >/dev/null 2>&1
      cmake --build "$1" --target clean >/dev/null 2>&1
    done' _ "$work/scratch" "$busy_jobs" &
  busy_pid=$!
  set +m
  # Past configuring, into the compilers.
  sleep 3
}

# measure CONDITION NAME DIR: one ctest -j8 run; appends
# "CONDITION NAME SUM WALL TESTS FAILED" to the results.
measure() {
  local condition=$1 name=$2 dir=$3 log start end
  log=$work/$condition-$name-$(date +%s%N).log
  start=$(date +%s%N)
  ctest --test-dir "$dir" -j8 --output-on-failure >"$log" 2>&1 || true
  end=$(date +%s%N)
  awk -v c="$condition" -v b="$name" -v wall=$(((end - start) / 1000000)) '
    /Test +#[0-9]+:/ && $NF == "sec" { sum += $(NF - 1); n++; if ($0 !~ / Passed /) failed++ }
    END { printf "%s %s %.2f %.3f %d %d\n", c, b, sum, wall / 1000, n, failed }' "$log" |
    tee -a "$work/results"
  if grep -E 'Test +#[0-9]+:' "$log" | grep -v ' Passed ' | sed "s/^/$condition $name: /" >>"$work/failed"; then
    # A failure's output outlives the run, for whoever reads the figures.
    [ -n "$kept" ] || kept=$(mktemp -d "${TMPDIR:-/tmp}/suite-times-failures.XXXXXX")
    cp -- "$log" "$kept/"
  fi
}

echo "condition build sum-of-tests(s) wall(s) tests failed"
for ((round = 1; round <= rounds; round++)); do
  measure quiet A "$build_a"
  measure quiet B "$build_b"
  start_busy
  measure busy A "$build_a"
  stop_busy
  start_busy
  measure busy B "$build_b"
  stop_busy
done

# median CONDITION NAME FIELD: the median of one column of the results.
median() {
  awk -v c="$1" -v b="$2" -v f="$3" '$1 == c && $2 == b { print $f }' "$work/results" | sort -g |
    awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}

echo
echo "A: $build_a"
echo "B: $build_b"
echo "medians of $rounds, in turns; busy: another build at -j$busy_jobs"
printf '%-6s %18s %18s %14s %14s\n' "" "sum of tests A (s)" "sum of tests B (s)" "wall A (s)" "wall B (s)"
for condition in quiet busy; do
  sa=$(median "$condition" A 3) sb=$(median "$condition" B 3)
  wa=$(median "$condition" A 4) wb=$(median "$condition" B 4)
  printf '%-6s %18s %18s %14s %14s\n' "$condition" "$sa" "$sb" "$wa" "$wb"
  awk -v c="$condition" -v sa="$sa" -v sb="$sb" -v wa="$wa" -v wb="$wb" \
    'BEGIN { printf "%-6s B/A: sum of tests %.2f, wall %.2f\n", c, sb / sa, wb / wa }'
done
if [ -s "$work/failed" ]; then
  echo "tests that failed or timed out (their times are counted):"
  cat "$work/failed"
  echo "their ctest output: $kept"
fi
