#!/usr/bin/env bash
# Quillet's set-up and everyday commands, each a script of ci/ that installs
# what is missing from Debian's packages (as root or via sudo) and builds by
# the presets of CMakePresets.json:
#   ./run.sh demo     build and run the demo program
#   ./run.sh test     build with warnings as errors and run every stage of tests,
#                     or with stage names only those: ./run.sh test memcheck
#   ./run.sh bench    build in Release and print the benchmark's summary
#   ./run.sh windows  cross-build for Windows and run the tests under Wine
#   ./run.sh arm64    cross-build for aarch64 and run the tests under qemu
set -euo pipefail
cd "$(dirname "$0")"
command=${1:-}
case $command in
  demo | test | bench | windows | arm64) exec "ci/$command.sh" "${@:2}" ;;
  *)
    echo "usage: $0 demo|test [STAGE...]|bench|windows|arm64" >&2
    exit 2
    ;;
esac
