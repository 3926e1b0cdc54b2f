#!/bin/sh
# Builds the fuzz targets with clang and runs each for the given seconds
# (default 60), starting from the seed corpus in fuzz/corpus. New inputs go
# to a scratch corpus under the build tree, never into the repo.
#
#   fuzz/run.sh [SECONDS] [TARGET...]
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
[ $# -gt 0 ] && shift
targets=${*:-"fuzz_control fuzz_check fuzz_run"}
build="$root/build-fuzz"

CXX=${CXX:-clang++} cmake -S "$root" -B "$build" -DZELTRAN_FUZZ=ON -DBUILD_TESTING=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j --target $targets >/dev/null

# Where each block was allocated and freed goes unrecorded while fuzzing:
# recording a stack for every allocation cost a fifth of each input's time.
# Every fault is still caught and reported where it happens; running the
# failing input again ("$build/fuzz/TARGET" FILE) tells those stacks too.
ASAN_OPTIONS=${ASAN_OPTIONS:-malloc_context_size=0}
export ASAN_OPTIONS

for target in $targets; do
  seeds="$root/fuzz/corpus/${target#fuzz_}"
  corpus="$build/corpus/$target"
  mkdir -p "$corpus" "$build/crashes"
  # A target's words, where it has them, for the fuzzer to put in.
  dict="$root/fuzz/${target#fuzz_}.dict"
  [ -f "$dict" ] && dict="-dict=$dict" || dict=
  echo "== $target for ${seconds}s"
  # The rarest features steer the choice of input as always, but a feature
  # counts as common after 16 hits rather than 255: the list of rare ones
  # stays short, and walking it no longer costs most of each input's time.
  "$build/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 \
    -entropic_feature_frequency_threshold=16 $dict \
    -artifact_prefix="$build/crashes/$target-" "$corpus" "$seeds" 2>&1 |
    grep -E '^(stat::|INFO: Seed|Done|==[0-9]+==ERROR|SUMMARY)|#[0-9]+.*DONE' || true
  if ls "$build/crashes/$target-"* >/dev/null 2>&1; then
    echo "$target: failing inputs in $build/crashes" >&2
    exit 1
  fi
done
