#!/usr/bin/env bash
# Quillet's set-up and everyday commands:
#   ./run.sh demo   install what is missing, build, run the demo program
#   ./run.sh test   install what is missing, build with warnings as errors, run every test
#   ./run.sh bench  install what is missing, build in Release, print the benchmark table
set -euo pipefail
cd "$(dirname "$0")"

demo_packages=(cmake make g++ libboost-filesystem-dev)
# The tests run the benchmark once as a smoke test, so they need its packages.
bench_packages=("${demo_packages[@]}" libbenchmark-dev libspdlog-dev)
# The package tests build a consumer through pkg-config as well; the
# sources are checked by clang-format and clang-tidy.
test_packages=("${bench_packages[@]}" libgtest-dev pkg-config clang-format clang-tidy)
# Valgrind for memcheck, and clang with its sanitizer and fuzzer runtimes.
test_packages+=(valgrind clang libclang-rt-14-dev)
# The log-pipeline tests run the real logrotate and rsyslog.
test_packages+=(logrotate rsyslog)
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
  local install=(apt-get install -y --no-install-recommends "${missing[@]}")
  if ((EUID == 0)); then
    apt-get update && DEBIAN_FRONTEND=noninteractive "${install[@]}"
  elif command -v sudo >/dev/null && command -v apt-get >/dev/null; then
    sudo apt-get update && sudo DEBIAN_FRONTEND=noninteractive "${install[@]}"
  else
    echo "Quillet needs packages that are not installed. Install them with:" >&2
    echo "  apt-get update && ${install[*]}" >&2
    exit 1
  fi
}

build() {
  local dir=$1
  shift
  cmake -S . -B "$dir" "$@"
  cmake --build "$dir" --parallel "$(nproc)"
}

run_demo() {
  install_missing "${demo_packages[@]}"
  build build -DQUILLET_BUILD_TESTS=OFF -DQUILLET_BUILD_BENCH=OFF
  mkdir -p build/demo-run
  (cd build/demo-run && ../quillet-demo)
  echo "The logs are build/demo-run/log.html and build/demo-run/log.log"
}

# Node.js with npm usually comes with the machine; Debian's is the fallback.
# The test's npm packages are exactly those of the committed lock file.
prepare_browser_test() {
  install_missing "${browser_packages[@]}"
  command -v npm >/dev/null || install_missing nodejs npm
  (cd tests/browser && npm ci --no-audit --no-fund)
}

# Every C++ source laid out as the committed .clang-format says; each spot
# that differs is printed.
check_format() {
  find . \( -path './build*' -o -name node_modules -o -name .git \) -prune -o \
    \( -name '*.cpp' -o -name '*.h' \) -print0 | xargs -0 clang-format --dry-run --Werror
}

# clang-tidy, as .clang-tidy sets it, over the component, the demo, the
# tests and the benchmark as the build in $1 compiles them. Its report is
# shown when it finds something.
check_tidy() {
  local report
  if ! report=$(run-clang-tidy -quiet -p "$1" "^$PWD/(logwriter|demo|tests|bench)/" 2>&1); then
    echo "$report" >&2
    return 1
  fi
}

run_tests() {
  install_missing "${test_packages[@]}"
  prepare_browser_test
  check_format
  build build -DQUILLET_WARNINGS_AS_ERRORS=ON -DQUILLET_BUILD_TESTS=ON -DQUILLET_BUILD_BENCH=ON
  check_tidy build
  ctest --test-dir build --output-on-failure --parallel "$(nproc)"
  show_figures build
  run_memcheck build
  run_sanitized_tests
  run_fuzzer
}

# The figures the fault tests printed in the run of the build in $1.
show_figures() {
  echo "Figures of the fault tests:"
  sed -n 's/^Figure: /  /p' "$1/Testing/Temporary/LastTest.log"
}

# Memcheck over the demo and the tests of the build in $1: no error, no
# leak. The crash test stays out: it kills each writer within 3 ms, before
# one started under valgrind has written anything.
run_memcheck() {
  local memcheck=(valgrind -q --error-exitcode=1 --leak-check=full
    --show-leak-kinds=definite,indirect,possible --errors-for-leak-kinds=definite,indirect,possible)
  mkdir -p "$1/memcheck-demo"
  (cd "$1/memcheck-demo" && "${memcheck[@]}" ../quillet-demo </dev/null)
  "${memcheck[@]}" "$1/tests/quillet-tests" --gtest_brief=1
  "${memcheck[@]}" "$1/tests/quillet-fault-tests" --gtest_brief=1 \
    --gtest_filter='-*CrashDurability*'
}

# The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer,
# less the two package tests that install the library and link it into a
# program built without the sanitizers, which cannot link.
run_sanitized_tests() {
  build build-asan -DQUILLET_WARNINGS_AS_ERRORS=ON \
    "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
  ctest --test-dir build-asan --output-on-failure --parallel "$(nproc)" \
    -E '^Package[.](find-package|pkg-config)$'
}

# The layouts fuzzer for a minute, starting from the committed seeds; an
# input that breaks a layout is kept in build-fuzz and its report shown.
run_fuzzer() {
  build build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DQUILLET_BUILD_FUZZER=ON \
    -DQUILLET_BUILD_TESTS=OFF -DQUILLET_BUILD_DEMO=OFF -DQUILLET_BUILD_BENCH=OFF \
    -DQUILLET_WARNINGS_AS_ERRORS=ON
  mkdir -p build-fuzz/corpus
  if ! build-fuzz/tests/fuzz/quillet-layouts-fuzzer -max_total_time=60 -artifact_prefix=build-fuzz/ \
    build-fuzz/corpus tests/fuzz/corpus >build-fuzz/fuzz.log 2>&1; then
    tail -n 40 build-fuzz/fuzz.log >&2
    return 1
  fi
  sed -n 's/^Done /Fuzzer: /p' build-fuzz/fuzz.log
}

# Every row beside the floor, its time and ratio as the median of ten
# repetitions; then the memory of a million entries.
run_bench() {
  install_missing "${bench_packages[@]}"
  build build-bench -DCMAKE_BUILD_TYPE=Release -DQUILLET_BUILD_TESTS=OFF -DQUILLET_BUILD_DEMO=OFF
  build-bench/bench/quillet-bench --benchmark_min_time=0.1 --benchmark_repetitions=10 \
    --benchmark_display_aggregates_only=true
  build-bench/bench/quillet-bench --entries=1000000
}

case "${1:-}" in
  demo) run_demo ;;
  test) run_tests ;;
  bench) run_bench ;;
  *)
    echo "usage: $0 demo|test|bench" >&2
    exit 2
    ;;
esac
