#!/usr/bin/env bash
# The newest version in CHANGELOG.md, its first "## x.y.z" heading, is the
# project's version, which CMake's project() holds and the package files
# take from there.
# usage: changelog-version.sh CHANGELOG PROJECT_VERSION
set -euo pipefail
changelog=${1:?usage: changelog-version.sh CHANGELOG PROJECT_VERSION}
version=${2:?usage: changelog-version.sh CHANGELOG PROJECT_VERSION}
newest=$(sed -n 's/^## \[\{0,1\}\([0-9][0-9.]*\)\]\{0,1\}\( .*\)\{0,1\}$/\1/p' "$changelog" | head -n 1)
if [[ -z $newest ]]; then
  echo "$changelog names no version in a heading \"## x.y.z\""
  exit 1
fi
if [[ $newest != "$version" ]]; then
  echo "$changelog's newest version is $newest, the project's (CMakeLists.txt) is $version"
  exit 1
fi
echo "CHANGELOG.md's newest version is the project's, $version"
