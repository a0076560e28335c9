#!/usr/bin/env bash
# Builds Boost.Filesystem as a static library for another machine, for the
# cross lanes, which have no Debian package of it for their target.
# usage: boost_filesystem.sh CXX AR DEPS
# The sources come from the Debian source package of the installed Boost
# headers, at their version, and are built against those headers through
# DEPS/include, a folder that holds nothing else; the library goes to
# DEPS/lib/libboost_filesystem.a. Debian's patches to the package leave
# these sources as they are, save one line for FreeBSD.
#
# apt fetches the package with a configuration of its own under DEPS: its
# own deb-src entries, made from the machine's Debian entries, and its own
# lists and cache. The machine's package configuration stays as it was, and
# no root is needed.
set -euo pipefail
cxx=$1 ar=$2
mkdir -p "$3"
deps=$(cd "$3" && pwd)
work=$deps/boost-source
apt=$work/apt
jobs=$(($(nproc) < 8 ? $(nproc) : 8))

# The deb822 stanzas of the machine's Debian entries, as deb-src.
debian_entries_as_deb_src() {
  local file
  for file in /etc/apt/sources.list.d/*.sources; do
    [[ -e $file ]] || continue
    awk -v RS= -v ORS='\n\n' '/(^|\n)Types: *deb *(\n|$)/ && /(^|\n)URIs:[^\n]*\/debian(-security)?\/?( |\n|$)/' \
      "$file" | sed 's/^Types: *deb *$/Types: deb-src/'
  done
  # The one-line form of older machines.
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [[ -e $file ]] || continue
    sed -n 's|^deb \(\[[^]]*\] \)\?\([^ ]*/debian\(-security\)\?/\?\) \([^ ]*\) \(.*\)$|Types: deb-src\nURIs: \2\nSuites: \4\nComponents: \5\n|p' \
      "$file"
  done
}

private_apt=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$apt/sources.list.d"
  -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache"
  -o APT::Sandbox::User=root)

# The source package, fetched into the work folder through the private
# configuration; the update reads the source lists only.
fetch_sources() {
  local stanzas headers package
  stanzas=$(debian_entries_as_deb_src)
  if [[ -z $stanzas ]]; then
    echo "No Debian entry found in /etc/apt to make a deb-src entry from." >&2
    exit 1
  fi
  mkdir -p "$apt/sources.list.d" "$apt/lists/partial" "$apt/cache/archives/partial"
  printf '%s\n' "$stanzas" >"$apt/sources.list.d/debian-src.sources"
  apt-get "${private_apt[@]}" update -qq
  headers=$(dpkg-query -S /usr/include/boost/version.hpp | cut -d: -f1)
  package=$(dpkg-query -W -f='${source:Package}=${source:Version}' "$headers")
  (cd "$work" && apt-get "${private_apt[@]}" source --download-only "$package" >/dev/null)
}

rm -rf "$work" && mkdir -p "$work/objects" "$deps/include" "$deps/lib"
fetch_sources
tar -xf "$work"/*.orig.tar.* -C "$work" --wildcards '*/libs/filesystem/src/*'
ln -sfn /usr/include/boost "$deps/include/boost"
# shellcheck disable=SC2016 # expanded by the shell that xargs starts
find "$work" -path '*/libs/filesystem/src/*.cpp' -print0 |
  xargs -0 -P "$jobs" -I{} sh -c '"$1" -O2 -DNDEBUG \
    -DBOOST_FILESYSTEM_STATIC_LINK=1 -DBOOST_FILESYSTEM_NO_LIB -I"$2" -c "$3" \
    -o "$4/$(basename "$3" .cpp).o"' _ "$cxx" "$deps/include" {} "$work/objects"
"$ar" rcs "$deps/lib/libboost_filesystem.a" "$work"/objects/*.o
rm -rf "$work"
