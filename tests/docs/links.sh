#!/usr/bin/env bash
# Every relative link of the documents resolves: README.md, CHANGELOG.md,
# CONTRIBUTING.md and docs/*.md, each link to a file or folder that exists
# and, where it names an #anchor, to a heading of that page. Links out of
# the repository (with a scheme such as https:) and text in code blocks are
# left alone. A broken link is named with its file and line.
# usage: links.sh ROOT
set -euo pipefail
root=$(cd "${1:?usage: links.sh ROOT}" && pwd)
cd "$root"

pages=()
for page in README.md CHANGELOG.md CONTRIBUTING.md docs/*.md; do
  [[ -f $page ]] && pages+=("$page")
done
if ((${#pages[@]} == 0)); then
  echo "no document found under $root"
  exit 1
fi

# Each inline link or picture of a page, outside fenced code and inline
# code, as "LINE<tab>TARGET".
links_of() {
  awk '
    /^[[:space:]]*(```|~~~)/ { fenced = !fenced; next }
    fenced { next }
    {
      line = $0
      gsub(/`[^`]*`/, "", line)
      while (match(line, /\]\([^)[:space:]]+/)) {
        print NR "\t" substr(line, RSTART + 2, RLENGTH - 2)
        line = substr(line, RSTART + RLENGTH)
      }
    }' "$1"
}

# The anchors of a page's headings as GitHub makes them: lower case, every
# character but letters, digits, blanks, "-" and "_" dropped, blanks as "-".
anchors_of() {
  awk '
    /^[[:space:]]*(```|~~~)/ { fenced = !fenced; next }
    fenced || !/^#+ / { next }
    {
      text = tolower($0)
      sub(/^#+ +/, "", text)
      gsub(/[^a-z0-9 _-]/, "", text)
      gsub(/ /, "-", text)
      print text
    }' "$1"
}

checked=0
broken=0
report() {
  echo "$1:$2: $3"
  broken=$((broken + 1))
}
for page in "${pages[@]}"; do
  dir=$(dirname "$page")
  while IFS=$'\t' read -r line target; do
    [[ $target =~ ^[a-zA-Z][a-zA-Z0-9+.-]*: ]] && continue
    checked=$((checked + 1))
    path=${target%%#*}
    anchor=""
    [[ $target == *"#"* ]] && anchor=${target#*#}
    file=$page
    if [[ -n $path ]]; then
      file=$dir/$path
      if [[ ! -e $file ]]; then
        report "$page" "$line" "$target: no such file or folder"
        continue
      fi
    fi
    if [[ -n $anchor ]] && ! anchors_of "$file" | grep -qxF -- "$anchor"; then
      report "$page" "$line" "$target: no heading #$anchor in $file"
    fi
  done < <(links_of "$page")
done

if ((broken > 0)); then
  echo "$broken broken of $checked relative links in ${#pages[@]} documents"
  exit 1
fi
echo "$checked relative links in ${#pages[@]} documents, all resolve"
