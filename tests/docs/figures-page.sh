#!/usr/bin/env bash
# The page of figures is the one that figure-ranges.sh folds from its runs,
# so no figure on it was typed or changed by hand; a difference is shown,
# with the command that writes the page again.
# usage: figures-page.sh RUNS PAGE
set -euo pipefail
runs=${1:?usage: figures-page.sh RUNS PAGE}
page=${2:?usage: figures-page.sh RUNS PAGE}
here=$(cd "$(dirname "$0")" && pwd)
if ! difference=$("$here/figure-ranges.sh" "$runs" | diff "$page" -); then
  echo "$difference"
  echo "$page is not the page that figure-ranges.sh folds from $runs (lines < are the page's):"
  echo "  tests/docs/figure-ranges.sh $runs >$page"
  exit 1
fi
echo "$page is the page folded from the $(find "$runs" -maxdepth 1 -name '*.txt' | wc -l) runs of $runs"
