#!/bin/sh
# Builds the libFuzzer targets with clang and runs each for a while.
#
#   tests/fuzz/run.sh [seconds] [target...]
#
# seconds defaults to 30 per target; the targets default to all of them
# (lexer parser jsonc expander codegen, those that are built). Inputs that
# find new paths are kept in build-fuzz/corpus/<target> (the seeds under
# tests/fuzz/corpus/<target> are only read); crashes, timeouts and
# out-of-memory inputs land in build-fuzz/artifacts/<target>/. A reproducer
# worth keeping goes, minimised, to tests/fuzz/regressions/, where
# the fuzz_regressions unit test replays it through every stage in every
# build. An input runs at
# most 25 seconds: macro bodies stop after a million steps, about a second
# with the sanitizers, more on a busy machine. Extra libFuzzer
# options can be given in FUZZ_ARGS (for example FUZZ_ARGS=-jobs=4).
set -eu
cd "$(dirname "$0")/../.."

seconds=${1:-30}
[ $# -gt 0 ] && shift
targets=${*:-lexer parser jsonc expander codegen}
build=build-fuzz

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DPELC_FUZZ=ON >/dev/null
cmake --build "$build"

status=0
for target in $targets; do
  exe="$build/tests/fuzz/fuzz_$target"
  if [ ! -x "$exe" ]; then
    echo "fuzz_$target is not built; skipping" >&2
    continue
  fi
  mkdir -p "$build/corpus/$target" "$build/artifacts/$target"
  dict=tests/fuzz/pelorin.dict
  [ "$target" = jsonc ] && dict=tests/fuzz/jsonc.dict
  echo "== fuzz_$target for ${seconds}s"
  # shellcheck disable=SC2086
  "$exe" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -max_len=16384 \
    -artifact_prefix="$build/artifacts/$target/" -print_final_stats=1 -dict="$dict" ${FUZZ_ARGS:-} \
    "$build/corpus/$target" "tests/fuzz/corpus/$target" || status=1
done
exit $status
