#!/usr/bin/env bash
# The README's example, built as written, runs in an empty folder, exits
# with 0, prints nothing, and leaves server.html with its three entries and
# the page finished.
# usage: readme-example.sh PROGRAM
set -euo pipefail
program=$(realpath "${1:?usage: readme-example.sh PROGRAM}")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
output=$("$program" 2>&1) || {
  echo "the README's example failed: $output"
  exit 1
}
if [[ -n $output ]]; then
  echo "the README's example printed: $output"
  exit 1
fi
for text in "listening on port 8080" "disk 91% full" "cannot reach the database" "</body></html>"; do
  if ! grep -qF "$text" server.html; then
    echo "server.html of the README's example lacks \"$text\""
    exit 1
  fi
done
echo "the README's example wrote server.html with its three entries"
