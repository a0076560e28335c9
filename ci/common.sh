# shellcheck shell=bash disable=SC2034 # the lists are read by the scripts that source this
# The steps that every script of ci/ shares, sourced by each: Debian's
# packages installed where missing, a preset of CMakePresets.json configured
# and built, and a stage's workflow preset or a test preset run and read by
# report-ctest.sh. It leaves the script in the repository's root, with root
# set to it.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
# A test that cannot run for a part that these scripts set up fails, saying
# why, rather than skipping.
export QUILLET_REQUIRE_ALL=1

# What each command needs of Debian's packages. The demo: the compiler and
# Boost.Filesystem. The benchmark: Google Benchmark, spdlog, its peer, and
# valgrind, whose callgrind counts the instructions of an entry.
demo_packages=(cmake make g++ libboost-filesystem-dev)
bench_packages=("${demo_packages[@]}" libbenchmark-dev libspdlog-dev valgrind)
# The tests run the benchmark once as a smoke test, so they need its
# packages. The package tests build a consumer through pkg-config as well;
# the sources are checked by clang-format, clang-tidy and shellcheck; the
# stamps are checked in a zone of Debian's zone data, and the page's
# encoding under locales made from Debian's locale sources.
test_packages=("${bench_packages[@]}" libgtest-dev pkg-config clang-format clang-tidy shellcheck
  tzdata locales)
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

# Builds and tests take as many jobs as the machine has threads, unless
# CMAKE_BUILD_PARALLEL_LEVEL and CTEST_PARALLEL_LEVEL say otherwise.
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}

# Configures and builds the preset $1; CMake's lines are kept in the build
# folder's build.log, and shown when the build fails.
build_preset() {
  local preset=$1 log folder
  log=$(mktemp)
  if ! { cmake --preset "$preset" && cmake --build --preset "$preset"; } >"$log" 2>&1; then
    cat "$log"
    rm -f "$log"
    echo "the build of the preset $preset failed, as shown above"
    return 1
  fi
  folder=$(sed -n 's/^-- Build files have been written to: //p' "$log")
  mv "$log" "$folder/build.log"
}

# Whether the stage $1 shows its tests' figure lines: true or false.
shows_figures() {
  cmake -P "$root/ci/stages.cmake" | awk -F '\t' -v name="$1" '$1 == name { print $3 }'
}

# Runs the workflow preset of the stage $1: configures, builds and runs the
# tests, and prints what report-ctest.sh reads of the run, the figure lines
# too where the stage shows them. Standard input is closed, as CI runs it.
run_workflow() {
  local options=()
  if [[ $(shows_figures "$1") == true ]]; then
    options=(--figures)
  fi
  cmake --workflow --preset "$1" </dev/null 2>&1 | "$root/ci/report-ctest.sh" "${options[@]}"
}

# Runs the test preset $1 alone, and prints what report-ctest.sh reads of
# it with its further arguments.
run_test_preset() { ctest --preset "$1" </dev/null 2>&1 | "$root/ci/report-ctest.sh" "${@:2}"; }
