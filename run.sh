#!/usr/bin/env bash
# Quillet's set-up and everyday commands:
#   ./run.sh demo   install what is missing, build, run the demo program
#   ./run.sh test   install what is missing, build with warnings as errors, run every test
#   ./run.sh bench  install what is missing, build in Release, print the benchmark's summary
#   ./run.sh windows  install what is missing, cross-build for Windows, run the tests under Wine
#   ./run.sh arm64  install what is missing, cross-build for aarch64, run the tests under qemu
# What is missing is installed from Debian's packages through apt-get, as root or via sudo.
set -euo pipefail
cd "$(dirname "$0")"

demo_packages=(cmake make g++ libboost-filesystem-dev)
# The tests run the benchmark once as a smoke test, so they need its packages.
bench_packages=("${demo_packages[@]}" libbenchmark-dev libspdlog-dev)
# The package tests build a consumer through pkg-config as well; the
# sources are checked by clang-format and clang-tidy; the stamps are checked
# in a zone of Debian's zone data.
test_packages=("${bench_packages[@]}" libgtest-dev pkg-config clang-format clang-tidy tzdata)
# Valgrind for memcheck, and clang with its sanitizer and fuzzer runtimes.
test_packages+=(valgrind clang libclang-rt-14-dev)
# The log-pipeline tests run the real logrotate, rsyslog shipping over RELP
# into PostgreSQL, and lnav.
test_packages+=(logrotate rsyslog rsyslog-relp lnav rsyslog-pgsql postgresql)
# The file-system tests make XFS, Btrfs, NTFS (ntfs-3g) and exFAT
# (exfat-fuse) images and mount an sshd's folder with sshfs.
test_packages+=(xfsprogs btrfs-progs ntfs-3g exfatprogs exfat-fuse sshfs openssh-server
  openssh-client)
# Chromium for the browser test, and Liberation Mono: the metric twin of the
# logs' Courier New, without which Chromium draws the entries proportionally.
browser_packages=(chromium fonts-liberation)

# Installs the Debian packages that are missing: directly as root, through
# sudo otherwise; where neither can, says what to run and stops.
install_missing() {
  local missing=() package
  for package in "$@"; do
    dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null | grep -qx installed ||
      missing+=("$package")
  done
  ((${#missing[@]} == 0)) && return 0
  local install=(apt-get install -y --no-install-recommends "${missing[@]}") as_root=()
  if ((EUID != 0)) && command -v sudo >/dev/null && command -v apt-get >/dev/null; then
    as_root=(sudo)
  elif ((EUID != 0)); then
    echo "Quillet needs packages that are not installed. Install them with:" >&2
    echo "  apt-get update && ${install[*]}" >&2
    exit 1
  fi
  local log=${TMPDIR:-/tmp}/quillet-apt-get.log
  echo "installing from Debian's packages: ${missing[*]}"
  if ! { "${as_root[@]}" apt-get update &&
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive "${install[@]}"; } >"$log" 2>&1; then
    cat "$log"
    echo "apt-get could not install them: its output is above" >&2
    exit 1
  fi
}

# Configures and builds in $1, CMake's lines kept in $1/build.log and shown
# when the build fails.
build() {
  local dir=$1
  shift
  mkdir -p "$dir"
  if ! { cmake -S . -B "$dir" "$@" && cmake --build "$dir" --parallel "$(nproc)"; } \
    >"$dir/build.log" 2>&1; then
    cat "$dir/build.log"
    echo "the build in $dir failed, as shown above"
    return 1
  fi
}

# The demo prints only its prompt unless it reports an error, and exits
# with status 0 either way; what it printed tells whether the logs are whole.
run_demo() {
  install_missing "${demo_packages[@]}"
  build build -DQUILLET_BUILD_TESTS=OFF -DQUILLET_BUILD_BENCH=OFF
  mkdir -p build/demo-run
  (cd build/demo-run && ../quillet-demo) | tee build/demo-run/console.txt
  if grep -qv '^Press any key to continue' build/demo-run/console.txt; then
    echo "The demo reported the error above: its logs in build/demo-run are missing or unfinished."
    return 1
  fi
  echo "The logs are build/demo-run/log.html and build/demo-run/log.log"
}

# Node.js with npm usually comes with the machine; Debian's is the fallback.
# The test's npm packages are exactly those of the committed lock file.
prepare_browser_test() {
  install_missing "${browser_packages[@]}"
  command -v npm >/dev/null || install_missing nodejs npm
  (cd tests/browser && npm ci --no-audit --no-fund --silent)
}

# The summary, then every row beside the floor, its time and ratio as the
# median of ten repetitions (the mean, deviation and variation lines left
# out); the rows are kept in build-bench/bench.json for bench/plot.sh.
run_bench() {
  install_missing "${bench_packages[@]}"
  echo "Building the benchmark in Release (the build's output in build-bench/build.log);"
  echo "the run takes three to five minutes."
  echo
  build build-bench -DCMAKE_BUILD_TYPE=Release -DQUILLET_BUILD_BENCH=ON -DQUILLET_BUILD_TESTS=OFF \
    -DQUILLET_BUILD_DEMO=OFF
  local debug="(That is Debian's build of Google Benchmark. Each row times its own calls, built"
  debug+=" in Release, with a clock of its own, so the warning does not concern the figures.)"
  build-bench/bench/quillet-bench --benchmark_min_time=0.1 --benchmark_repetitions=10 \
    --benchmark_display_aggregates_only=true \
    --benchmark_out=build-bench/bench.json --benchmark_out_format=json 2>&1 |
    sed -E "/_(mean|stddev|cv) /d; /Library was built as DEBUG/a $debug"
  echo
  echo "Every run of every row is in build-bench/bench.json; bench/plot.sh draws the pictures."
}

# shellcheck source=tests/stages.sh
source tests/stages.sh

case "${1:-}" in
  demo) run_demo ;;
  test) run_tests ;;
  bench) run_bench ;;
  windows) run_windows ;;
  arm64) run_arm64 ;;
  *)
    echo "usage: $0 demo|test|bench|windows|arm64" >&2
    exit 2
    ;;
esac
