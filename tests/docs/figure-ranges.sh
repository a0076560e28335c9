#!/usr/bin/env bash
# Writes the page of the measured figures, docs/figures.md, from the saved
# outputs of several test runs: each figure once, every number that varied
# shown as its range over the runs, under the heading of its subject. The
# headings are the table below, each printed even when no run measured it,
# so the other pages link to a subject by an anchor that stays as the
# figures change; a figure that no row matches stands under "Other figures"
# until one does.
# usage: figure-ranges.sh FOLDER >docs/figures.md
#   FOLDER holds about.md, a paragraph that says when and on what the runs
#   were made, and *.txt, one file a run: the saved output of ./run.sh test,
#   of a lane, of ci/report-ctest.sh --figures, or a test's own log.
set -euo pipefail
folder=${1:?usage: figure-ranges.sh FOLDER >docs/figures.md}
shopt -s nullglob
runs=("$folder"/*.txt)
if [[ ! -f $folder/about.md ]] || ((${#runs[@]} == 0)); then
  echo "$folder holds no about.md or no run (*.txt)" >&2
  exit 2
fi

# Heading, then an extended regular expression that a figure of that subject
# begins with, as its test prints it.
subjects="\
An entry is in the file when Write returns	^crash durability,
Machine crash	^machine crash,
Restart	^restart,
Out of room	^out of room \(
The file system changing between calls	^(a log moved away|[0-9]+ paths that stopped|a log made read-only)
Programs started meanwhile	^[0-9]+ programs started while
Texts and names	^bad (texts|names):
Several processes on one log	^[0-9]+ (Windows )?processes x
Several processes starting one log with Append	^[0-9]+ processes starting one
Several threads on one object	^[0-9]+ threads x
Rotation	^(logrotate |an HTML log of )
Built-in rotation	^built-in rotation,
Shipping	^rsyslog
Following	^tail -F
lnav	^lnav,
The central table	^(central table,|entries at [0-9:]+ and)
Each file system: several processes on one log	^several processes on one log,
Each file system: a killed writer	^killed writer,
Each file system: the log renamed between calls	^renamed log,
Each file system: out of room	^out of room,
Each file system: names	^names,
Each file system: a link or a FIFO at the name	^a link or a FIFO at the name,
Each file system: a rotating log	^rotating log,
Other figures	"

# A figure line as a test prints it ("Figure: ..."), with the lines that go
# on with it, indented by 8 spaces, as ci/report-ctest.sh wraps a long one.
# Under a step of a lane ("== Windows lane: ...", "== aarch64 lane: ...")
# it is that platform's until the next stage of ./run.sh test ("=== ...")
# or the next file. Printed as "PLATFORM<tab>FIGURE".
figures() {
  awk '
    function flush() { if (figure != "") print platform "\t" figure; figure = "" }
    figure != "" && /^        [^ ]/ { figure = figure " " substr($0, 9); next }
    { flush() }
    FNR == 1 || /^=== / { platform = "Linux" }
    /^== Windows lane: / { platform = "Windows under Wine" }
    /^== aarch64 lane: / { platform = "aarch64 under qemu" }
    /^Figure: / { figure = substr($0, 9) }
    END { flush() }' "$@"
}

# Figures of one platform alike but for their numbers (each marked by the
# byte 001 in the figure's shape) are one figure, each number its range over
# the runs, its least and its greatest as the runs printed them. Printed as
# "SUBJECT<tab>PLATFORM'S RANK<tab>FIGURE<tab>RUNS<tab>PLATFORM", for sorting.
folded() {
  awk -F '\t' -v subjects="$subjects" '
    BEGIN {
      n = split(subjects, rows, "\n")
      for (i = 1; i <= n; i++) { split(rows[i], cells, "\t"); pattern[i] = cells[2] }
      subjectCount = n
      rank["Linux"] = 1; rank["Windows under Wine"] = 2; rank["aarch64 under qemu"] = 3
    }
    {
      platform = $1
      rest = $2
      shape = ""
      k = 0
      delete token
      while (match(rest, /[0-9]+([.][0-9]+)?/)) {
        shape = shape substr(rest, 1, RSTART - 1) "\001"
        token[++k] = substr(rest, RSTART, RLENGTH)
        rest = substr(rest, RSTART + RLENGTH)
      }
      shape = shape rest
      key = platform "\t" shape
      if (!(key in runs)) { order[++keys] = key; numbers[key] = k }
      runs[key]++
      for (i = 1; i <= k; i++) {
        v = token[i] + 0
        if (runs[key] == 1 || v < low[key, i]) { low[key, i] = v; lowText[key, i] = token[i] }
        if (runs[key] == 1 || v > high[key, i]) { high[key, i] = v; highText[key, i] = token[i] }
      }
    }
    END {
      for (s = 1; s <= keys; s++) {
        key = order[s]
        split(key, parts, "\t")
        platform = parts[1]
        rest = parts[2]
        line = ""
        for (i = 1; i <= numbers[key]; i++) {
          at = index(rest, "\001")
          value = low[key, i] == high[key, i] ? lowText[key, i] : lowText[key, i] " to " highText[key, i]
          line = line substr(rest, 1, at - 1) value
          rest = substr(rest, at + 1)
        }
        line = line rest
        subject = subjectCount
        for (i = 1; i < subjectCount; i++) if (line ~ pattern[i]) { subject = i; break }
        print subject "\t" rank[platform] "\t" line "\t" runs[key] "\t" platform
      }
    }'
}

cat <<'EOF'
# Figures

<!-- Written by tests/docs/figure-ranges.sh from docs/runs: fold new runs rather than edit. -->

What the tests measured, as their "Figure:" lines print it. Each figure stands once, after the
platform and the number of runs that printed it, every number that varied between those runs
given as its range. What each promise means and where it holds is in
[guarantees.md](guarantees.md); the benchmark's figures are in
[bench/RESULTS.md](../bench/RESULTS.md).

EOF
cat "$folder/about.md"

figures "${runs[@]}" | folded | LC_ALL=C sort -t "$(printf '\t')" -k1,1n -k2,2n -k3,3 |
  awk -F '\t' -v subjects="$subjects" '
    function headingsUpTo(subject) {
      while (shown < subject) {
        if (shown > 0 && !filled) print "No figure in these runs."
        print "\n## " title[++shown] "\n"
        filled = 0
      }
    }
    BEGIN {
      n = split(subjects, rows, "\n")
      for (i = 1; i <= n; i++) { split(rows[i], cells, "\t"); title[i] = cells[1] }
    }
    { headingsUpTo($1); print "- " $5 ", " $4 (($4 == 1) ? " run" : " runs") ": " $3; filled = 1 }
    END { headingsUpTo(n); if (!filled) print "No figure in these runs." }'
