#!/usr/bin/env bash
# Quillet's set-up and everyday commands:
#   ./run.sh demo   install what is missing, build, run the demo program
#   ./run.sh test   install what is missing, build with warnings as errors, run every test
#   ./run.sh bench  install what is missing, build in Release, print the benchmark table
#   ./run.sh windows  install what is missing, cross-build for Windows, run the tests under Wine
# What is missing is installed from Debian's packages through apt-get, as root or via sudo.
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
test_packages+=(logrotate rsyslog lnav rsyslog-pgsql postgresql)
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
  (cd tests/browser && npm ci --no-audit --no-fund)
}

# Every C++ source laid out as the committed .clang-format says, and
# clang-tidy, as .clang-tidy sets it, clean over the component, the demo,
# the tests and the benchmark as the build in $1 compiles them. What
# differs, or what clang-tidy finds, is printed.
check_sources() {
  local sources report
  mapfile -d '' sources < <(find . \( -path './build*' -o -name node_modules -o -name .git \) \
    -prune -o \( -name '*.cpp' -o -name '*.h' \) -print0)
  if ! clang-format --dry-run --Werror "${sources[@]}"; then
    echo "sources that clang-format lays out otherwise, shown above"
    return 1
  fi
  if ! report=$(run-clang-tidy -quiet -p "$1" "^$PWD/(logwriter|demo|tests|bench)/" 2>&1); then
    echo "$report"
    echo "clang-tidy found what is shown above"
    return 1
  fi
  echo "${#sources[@]} C++ sources as .clang-format lays them out, nothing found by clang-tidy"
}

# The stages of the test run. Each is one call of stage, which shows its
# output as it comes and keeps its last line on standard output, "Name:
# result" or just the result, for the summary; a stage that fails fails the
# run, and the stages after it still run.
results=()
failures=0
stage() {
  local name=$1 log status last
  shift
  log=$(mktemp)
  echo "=== $name"
  set +e
  (set -e; "$@") | tee "$log"
  status=${PIPESTATUS[0]}
  set -e
  last=$(tail -n 1 "$log")
  rm -f "$log"
  [[ -n $last ]] || last="no result line"
  [[ $last == "$name:"* ]] || last="$name: $last"
  if ((status == 0)); then
    results+=("passed  $last")
  else
    results+=("FAILED  $last")
    failures=$((failures + 1))
  fi
}

summarize() {
  echo
  echo "Summary of ./run.sh test:"
  printf '  %s\n' "${results[@]}"
  echo "$((${#results[@]} - failures)) passed, $failures failed"
  ((failures == 0))
}

run_tests() {
  echo "=== Set-up and build"
  install_missing "${test_packages[@]}"
  prepare_browser_test
  build build -DQUILLET_WARNINGS_AS_ERRORS=ON -DQUILLET_BUILD_TESTS=ON -DQUILLET_BUILD_BENCH=ON
  stage "Format and tidy" check_sources build
  stage "Unit and fault tests" tests/run-ctest.sh --figures build -E '^(Browser|Package)[.]'
  stage "Sanitizers" run_sanitized_tests
  stage "Memcheck" tests/memcheck.sh build
  stage "Fuzzer" run_fuzzer
  stage "Windows lane" run_windows
  stage "Browser" tests/run-ctest.sh build -R '^Browser[.]'
  stage "Package" tests/run-ctest.sh build -R '^Package[.]'
  summarize
}

# The lane's steps live beside its tests; it installs what it needs the same way.
run_windows() { (export -f install_missing && tests/windows/lane.sh); }

# The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer,
# built for debugging so that a report names source lines, less the two
# package tests that install the library and link it into a program built
# without the sanitizers, which cannot link.
run_sanitized_tests() {
  build build-asan -DCMAKE_BUILD_TYPE=Debug -DQUILLET_WARNINGS_AS_ERRORS=ON \
    "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
  tests/run-ctest.sh build-asan -E '^Package[.](find-package|pkg-config)$'
}

# The layouts fuzzer, built by clang with libFuzzer and the sanitizers.
run_fuzzer() {
  build build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DQUILLET_BUILD_FUZZER=ON \
    -DQUILLET_BUILD_TESTS=OFF -DQUILLET_BUILD_DEMO=OFF -DQUILLET_BUILD_BENCH=OFF \
    -DQUILLET_WARNINGS_AS_ERRORS=ON
  tests/fuzz/run-fuzzer.sh build-fuzz
}

# Every row beside the floor, its time and ratio as the median of ten
# repetitions (the mean, deviation and variation lines left out); then the
# memory of a million entries, and of one of 64 MiB.
run_bench() {
  install_missing "${bench_packages[@]}"
  build build-bench -DCMAKE_BUILD_TYPE=Release -DQUILLET_BUILD_TESTS=OFF -DQUILLET_BUILD_DEMO=OFF
  local debug="(That is Debian's build of Google Benchmark. Each row times its own calls, built"
  debug+=" in Release, with a clock of its own, so the warning does not concern the figures.)"
  build-bench/bench/quillet-bench --benchmark_min_time=0.1 --benchmark_repetitions=10 \
    --benchmark_display_aggregates_only=true 2>&1 |
    sed -E "/_(mean|stddev|cv) /d; /Library was built as DEBUG/a $debug"
  build-bench/bench/quillet-bench --entries=1000000
  build-bench/bench/quillet-bench --large-entry=$((64 << 20))
}

case "${1:-}" in
  demo) run_demo ;;
  test) run_tests ;;
  bench) run_bench ;;
  windows) run_windows ;;
  *)
    echo "usage: $0 demo|test|bench|windows" >&2
    exit 2
    ;;
esac
