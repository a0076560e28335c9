#!/usr/bin/env bash
# Each measured figure stands on one page: those of the tests on
# docs/figures.md, which tests/docs/figure-ranges.sh writes, the benchmark's
# on bench/RESULTS.md, one measured by hand on the page of its subject; the
# others say what holds and link there, as a copy typed on a second page
# drifts from the first when the runs are folded again. A figure here is
# written as a range ("466 to 942") or a count of a whole ("996 of 16,000")
# with a number that is not a round parameter of a test (one of at least
# three digits that is no multiple of 100, or a decimal), with or without
# the commas that group its digits, as the tests print none. Each found on
# more than one of README.md, docs/*.md and bench/RESULTS.md, outside code
# blocks, is named without its commas, with its pages.
# usage: figures-once.sh ROOT
set -euo pipefail
root=$(cd "${1:?usage: figures-once.sh ROOT}" && pwd)
cd "$root"

pages=()
for page in README.md docs/*.md bench/RESULTS.md; do
  [[ -f $page ]] && pages+=("$page")
done

retyped=$(awk '
  FNR == 1 { fenced = 0 }
  /^[[:space:]]*(```|~~~)/ { fenced = !fenced; next }
  fenced { next }
  {
    line = $0
    while (match(line, /[0-9][0-9,]*(\.[0-9]+)? (to|of) [0-9][0-9,]*(\.[0-9]+)?/)) {
      figure = substr(line, RSTART, RLENGTH)
      line = substr(line, RSTART + RLENGTH)
      sub(/[,.]$/, "", figure)
      gsub(/,/, "", figure)
      measured = 0
      n = split(figure, parts, / (to|of) /)
      for (i = 1; i <= n; i++) {
        if (parts[i] ~ /\./ || (parts[i] >= 100 && parts[i] % 100 != 0)) measured = 1
      }
      if (!measured || (figure, FILENAME) in seen) continue
      seen[figure, FILENAME] = 1
      on[figure] = on[figure] ", " FILENAME
      count[figure]++
    }
  }
  END { for (figure in count) if (count[figure] > 1) print figure ": on " substr(on[figure], 3) }
' "${pages[@]}" | sort)

if [[ -n $retyped ]]; then
  echo "$retyped"
  echo "$(wc -l <<<"$retyped") figures retyped on a second page: keep each on one, link from the others"
  exit 1
fi
echo "each figure of ${#pages[@]} documents stands on one page"
