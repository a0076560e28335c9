#!/usr/bin/env bash
# Quillet's set-up and everyday commands:
#   ./run.sh demo   install what is missing, build, run the demo program
#   ./run.sh test   install what is missing, build with warnings as errors, run every test
set -euo pipefail
cd "$(dirname "$0")"

demo_packages=(cmake make g++ libboost-filesystem-dev)
test_packages=("${demo_packages[@]}" libgtest-dev)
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
  build build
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

run_tests() {
  install_missing "${test_packages[@]}"
  prepare_browser_test
  build build -DQUILLET_WARNINGS_AS_ERRORS=ON
  ctest --test-dir build --output-on-failure --parallel "$(nproc)"
}

case "${1:-}" in
  demo) run_demo ;;
  test) run_tests ;;
  *)
    echo "usage: $0 demo|test" >&2
    exit 2
    ;;
esac
