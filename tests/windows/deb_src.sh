#!/usr/bin/env bash
# Makes sure apt-get can fetch Debian source packages of this machine's
# suite. Where no deb-src entry exists, adds one beside the machine's own
# Debian entries, a copy of them with Types: deb-src, and says so.
set -euo pipefail

entry=/etc/apt/sources.list.d/quillet-deb-src.sources

has_sources() {
  # shellcheck disable=SC2016 # apt's own field, not the shell's
  apt-get indextargets --format '$(CREATED_BY)' | grep -qx Sources
}

# The deb822 stanzas of the machine's Debian entries, as deb-src.
debian_entries_as_deb_src() {
  local file
  for file in /etc/apt/sources.list.d/*.sources; do
    [[ -e $file && $file != "$entry" ]] || continue
    awk -v RS= -v ORS='\n\n' '/(^|\n)Types: *deb *(\n|$)/ && /(^|\n)URIs:[^\n]*\/debian(-security)?\/?( |\n|$)/' \
      "$file" | sed 's/^Types: *deb *$/Types: deb-src/'
  done
  # The one-line form of older machines.
  if [[ -f /etc/apt/sources.list ]]; then
    sed -n 's|^deb \(\[[^]]*\] \)\?\([^ ]*/debian\(-security\)\?/\?\) \([^ ]*\) \(.*\)$|Types: deb-src\nURIs: \2\nSuites: \4\nComponents: \5\n|p' \
      /etc/apt/sources.list
  fi
}

as_root() {
  if ((EUID == 0)); then
    "$@"
  elif command -v sudo >/dev/null; then
    sudo "$@"
  else
    echo "The Windows lane needs root to run: $*" >&2
    exit 1
  fi
}

has_sources && exit 0
stanzas=$(debian_entries_as_deb_src)
if [[ -z $stanzas ]]; then
  echo "No Debian entry found in /etc/apt to copy as a deb-src entry." >&2
  exit 1
fi
echo "No deb-src entry: adding $entry, a copy of the machine's Debian entries with Types: deb-src"
printf '%s\n' "$stanzas" | as_root tee "$entry" >/dev/null
as_root apt-get update
