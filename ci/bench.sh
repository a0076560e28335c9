#!/usr/bin/env bash
# ./run.sh bench: installs what is missing, builds the bench preset and
# prints the benchmark's summary, then every row beside the floor, its time
# and ratio as the median of ten repetitions (the mean, deviation and
# variation lines left out); the rows are kept in build-bench/bench.json
# for bench/plot.sh.
# shellcheck source=ci/common.sh
source "$(dirname "$0")/common.sh"
install_missing "${bench_packages[@]}"
echo "Building the benchmark in Release (the build's output in build-bench/build.log);"
echo "the run takes three to five minutes."
echo
build_preset bench
debug="(That is Debian's build of Google Benchmark. Each row times its own calls, built"
debug+=" in Release, with a clock of its own, so the warning does not concern the figures.)"
build-bench/bench/quillet-bench --benchmark_min_time=0.1 --benchmark_repetitions=10 \
  --benchmark_display_aggregates_only=true \
  --benchmark_out=build-bench/bench.json --benchmark_out_format=json 2>&1 |
  sed -E "/_(mean|stddev|cv) /d; /Library was built as DEBUG/a $debug"
echo
echo "Every run of every row is in build-bench/bench.json; bench/plot.sh draws the pictures."
