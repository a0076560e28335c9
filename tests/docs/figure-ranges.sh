#!/usr/bin/env bash
# Folds the figure lines of several test runs into one line per figure, each
# number that varied shown as its range over the runs, so that the documents
# quote what holds across runs rather than one run's counts.
# usage: figure-ranges.sh OUTPUT... (one file a run: the saved output of
# ./run.sh test, of a lane, of tests/run-ctest.sh --figures, or a test's own
# log)
set -euo pipefail
(($# > 0)) || {
  echo "usage: $0 OUTPUT..." >&2
  exit 2
}
echo "figures over $# runs:"
# A figure line as a test prints it ("Figure: ..."), with the lines that go
# on with it, indented by 8 spaces, as tests/run-ctest.sh wraps a long one.
# Under a step of a lane ("== Windows lane: ...", "== aarch64 lane: ...")
# it is that platform's, and is kept apart as "Windows: ..." or "aarch64:
# ..." until the next stage of ./run.sh test ("=== ...") or the next file.
awk '
  function flush() { if (figure != "") print figure; figure = "" }
  figure != "" && /^        [^ ]/ { figure = figure " " substr($0, 9); next }
  { flush() }
  FNR == 1 || /^=== / { platform = "" }
  /^== [^ ]+ lane: / { platform = $2 ": " }
  /^Figure: / { figure = platform substr($0, 9) }
  END { flush() }' "$@" |
  awk '
    {
      shape = $0
      gsub(/[0-9]+/, "#", shape)
      n = split($0, parts, /[^0-9]+/)
      if (!(shape in runs)) order[++shapes] = shape
      runs[shape]++
      k = 0
      for (i = 1; i <= n; i++) {
        if (parts[i] == "") continue
        k++
        v = parts[i] + 0
        if (!((shape, k) in low) || v < low[shape, k]) low[shape, k] = v
        if (!((shape, k) in high) || v > high[shape, k]) high[shape, k] = v
      }
    }
    END {
      for (s = 1; s <= shapes; s++) {
        shape = order[s]
        line = ""
        rest = shape
        k = 0
        while ((i = index(rest, "#")) > 0) {
          k++
          value = low[shape, k] == high[shape, k] ? low[shape, k] : low[shape, k] " to " high[shape, k]
          line = line substr(rest, 1, i - 1) value
          rest = substr(rest, i + 1)
        }
        print "  (" runs[shape] " runs) " line rest
      }
    }'
