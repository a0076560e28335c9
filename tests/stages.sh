# shellcheck shell=bash
# The stages of ./run.sh test, sourced by run.sh, which gives them its
# install_missing, build and prepare_browser_test. Each stage is one call of
# stage: a heading, then the few lines that the stage prints (its counts and
# figures, or a failure in full), of which the last is kept for the summary.
# A stage that fails fails the run, and the stages after it still run.

results=()
failures=0
stage() {
  local name=$1 log status last
  shift
  log=$(mktemp)
  echo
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
  echo "=== Summary of ./run.sh test"
  printf '%s\n' "${results[@]}"
  echo "$((${#results[@]} - failures)) passed, $failures failed"
  ((failures == 0))
}

run_tests() {
  echo "=== Set-up and build"
  # shellcheck disable=SC2154 # run.sh's list
  install_missing "${test_packages[@]}"
  prepare_browser_test
  build build -DQUILLET_WARNINGS_AS_ERRORS=ON -DQUILLET_BUILD_TESTS=ON -DQUILLET_BUILD_BENCH=ON
  echo "built in build/"
  stage "Format and tidy" check_sources build
  stage "Unit and fault tests" tests/run-ctest.sh --figures build -LE '^(browser|package|filesystems)$'
  stage "File systems" tests/run-ctest.sh --figures build -L '^filesystems$'
  stage "Sanitizers" run_sanitized_tests
  stage "Thread sanitizer" run_thread_sanitized_tests
  stage "Memcheck" tests/memcheck.sh build
  stage "Fuzzer" run_fuzzer
  stage "Windows lane" run_windows
  stage "aarch64 lane" run_arm64
  stage "Browser" tests/run-ctest.sh build -L '^browser$'
  stage "Package" tests/run-ctest.sh build -L '^package$'
  stage "Shared library" run_shared_library_tests
  summarize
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

# The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer,
# built for debugging so that a report names source lines, less the package
# tests that link this build's library into a program built without the
# sanitizers, which cannot link, and the file-system tests, which run once,
# in a stage of their own.
run_sanitized_tests() {
  build build-asan -DCMAKE_BUILD_TYPE=Debug -DQUILLET_WARNINGS_AS_ERRORS=ON \
    -DQUILLET_SANITIZE=address,undefined -DQUILLET_BUILD_TESTS=ON -DQUILLET_BUILD_BENCH=ON
  tests/run-ctest.sh build-asan -LE '^(installs|filesystems)$'
}

# Threads sharing one object, and the unit tests, under ThreadSanitizer,
# built by clang for debugging; the first report ends the test it comes
# from, and so fails the stage.
run_thread_sanitized_tests() {
  build build-tsan -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
    -DQUILLET_WARNINGS_AS_ERRORS=ON -DQUILLET_SANITIZE=thread -DQUILLET_BUILD_TESTS=ON
  TSAN_OPTIONS=halt_on_error=1 tests/run-ctest.sh build-tsan -L '^(threads|unit)$'
}

# The layouts fuzzer, built by clang with libFuzzer and the sanitizers.
run_fuzzer() {
  build build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DQUILLET_BUILD_FUZZER=ON \
    -DQUILLET_SANITIZE=address,undefined -DQUILLET_BUILD_TESTS=OFF -DQUILLET_BUILD_DEMO=OFF \
    -DQUILLET_WARNINGS_AS_ERRORS=ON
  tests/fuzz/run-fuzzer.sh build-fuzz
}

# The unit, fault and threads tests again in build-shared/, against
# libquillet.so, which keeps all but its interface to itself.
run_shared_library_tests() {
  build build-shared -DBUILD_SHARED_LIBS=ON -DQUILLET_WARNINGS_AS_ERRORS=ON \
    -DQUILLET_BUILD_TESTS=ON
  tests/run-ctest.sh build-shared -L '^(unit|fault|threads)$'
}

# The lanes' steps live beside their tests; they install what they need the
# same way.
run_windows() { (export -f install_missing && tests/windows/lane.sh); }
run_arm64() { (export -f install_missing && tests/arm64/lane.sh); }
