#!/usr/bin/env bash
# Quillet's set-up and everyday commands:
#   ./run.sh demo   install what is missing, build, run the demo program
#   ./run.sh test   install what is missing, build with warnings as errors, run every test
set -euo pipefail
cd "$(dirname "$0")"

demo_packages=(cmake make g++ libboost-filesystem-dev)
test_packages=("${demo_packages[@]}" libgtest-dev)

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

run_tests() {
  install_missing "${test_packages[@]}"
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
