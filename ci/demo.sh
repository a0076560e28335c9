#!/usr/bin/env bash
# ./run.sh demo: installs what is missing, builds the demo preset and runs
# the demo in build-demo/demo-run. The demo prints only its prompt unless it
# reports an error, and exits with status 0 either way; what it printed
# tells whether the logs are whole.
# shellcheck source=ci/common.sh
source "$(dirname "$0")/common.sh"
install_missing "${demo_packages[@]}"
build_preset demo
run=build-demo/demo-run
mkdir -p "$run"
(cd "$run" && ../quillet-demo) | tee "$run/console.txt"
if grep -qv '^Press any key to continue' "$run/console.txt"; then
  echo "The demo reported the error above: its logs in $run are missing or unfinished."
  exit 1
fi
echo "The logs are $run/log.html and $run/log.log"
