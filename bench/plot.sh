#!/usr/bin/env bash
# Draws the size rows and the thread rows of a benchmark run into two PNGs:
#   bench/plot.sh RESULTS.json [DIR]   (DIR defaults to docs)
# RESULTS.json is the file that ./run.sh bench leaves in build-bench/bench.json;
# each figure drawn is the median of its repetitions. Needs gnuplot (Debian's
# gnuplot-nox) and jq.
set -euo pipefail

results=$1
dir=${2:-docs}
for tool in gnuplot jq; do
  command -v "$tool" >/dev/null || {
    echo "bench/plot.sh needs $tool: apt-get install gnuplot-nox jq" >&2
    exit 1
  }
done
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT

# The median rows whose name starts with $1, as "argument value" lines of
# the counter $2, one file a row family.
medians() {
  jq -r --arg prefix "$1" --arg counter "$2" '.benchmarks[]
    | select(.aggregate_name == "median" and (.run_name | startswith($prefix)))
    | "\(.run_name | split("/")[-2]) \(.[$counter])"' "$results"
}

for family in Text HtmlProse HtmlMarkup StreamOnlyHtmlMarkup; do
  medians "Size/$family/" floor_ratio >"$data/$family"
done
for family in Threads/Write Processes/Write Threads/SpdlogFlushEach; do
  medians "$family/" entries_per_s >"$data/${family//\//-}"
  medians "$family/" floor_per_s >"$data/${family//\//-}-floor"
done

gnuplot <<GNUPLOT
set terminal pngcairo size 1150,560 font "sans,11"
set key outside right top box Left reverse spacing 1.2
set grid

set output "$dir/bench-sizes.png"
set title "One entry by its size, as a multiple of the floor (a raw open, write, close)"
set xlabel "bytes of text in the entry"
set ylabel "time per entry / time of the floor beside it"
set logscale x 2
set xrange [10:28000000]
set xtics ("16 B" 16, "1 KiB" 1024, "64 KiB" 65536, "1 MiB" 1048576, "16 MiB" 16777216)
set yrange [0:*]
plot "$data/Text" with linespoints lw 2 pt 7 lc rgb "#7b2cbf" title "plain text", \\
     "$data/HtmlProse" with linespoints lw 2 pt 5 lc rgb "#2a9d8f" title "HTML of prose", \\
     "$data/HtmlMarkup" with linespoints lw 2 pt 9 lc rgb "#e76f51" \\
       title "HTML, 1 byte in 7 markup", \\
     "$data/StreamOnlyHtmlMarkup" with linespoints lw 2 dt 2 pt 4 lc rgb "#555555" \\
       title "Boost stream alone, those bytes", \\
     1 with lines lc "black" dt 3 title "the floor"

set output "$dir/bench-threads.png"
set title "Entries a second on one log, from 1 to 8 writers at once"
set xlabel "threads or processes writing"
set ylabel "thousand entries a second, all writers together"
set xrange [0.8:10]
set xtics (1, 2, 4, 8)
set yrange [0:*]
plot "$data/Threads-Write" using 1:(\$2/1000) with linespoints lw 2 pt 7 lc rgb "#7b2cbf" \\
       title "Quillet, threads on one object", \\
     "$data/Threads-Write-floor" using 1:(\$2/1000) with linespoints lw 1 dt 2 pt 6 \\
       lc rgb "#7b2cbf" title "the floor, from as many threads", \\
     "$data/Processes-Write" using 1:(\$2/1000) with linespoints lw 2 pt 5 lc rgb "#2a9d8f" \\
       title "Quillet, processes", \\
     "$data/Processes-Write-floor" using 1:(\$2/1000) with linespoints lw 1 dt 2 pt 4 \\
       lc rgb "#2a9d8f" title "the floor, from as many processes", \\
     "$data/Threads-SpdlogFlushEach" using 1:(\$2/1000) with linespoints lw 2 pt 9 \\
       lc rgb "#e76f51" title "spdlog flushed each entry, threads"
GNUPLOT
echo "drew $dir/bench-sizes.png and $dir/bench-threads.png"
