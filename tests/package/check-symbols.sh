#!/usr/bin/env bash
# The names a build of Quillet gives to the programs that link it:
#   static LIB  every global name that libquillet.a defines is CQuillet's,
#               LogFormat's, LogLevel's or in namespace quillet, or one that
#               the standard library's or Boost's headers define in every
#               program that uses them
#   shared LIB  libquillet.so exports CQuillet's own symbols and what
#               Boost's error types need, nothing else
# Prints each name that is not so, and the count of the others.
# usage: check-symbols.sh static|shared LIB
set -euo pipefail
kind=$1 lib=$2

# Each defined symbol as its kind and its mangled name, which begins with
# the scope of what it stands for once the compiler's words for its parts
# ("typeinfo for", "vtable for", thunks, guard variables, the function a
# local static lies in) and the qualifiers are gone: St or Sa, Sb, Ss, Si,
# So, Sd is std, 8CQuillet is CQuillet, and so on.
symbols() {
  nm --defined-only "$@" | sed -nE 's/^[0-9a-f]+ ([A-Za-z]) /\1 /p' | sort -u
}
scope() {
  sed -E 's/^(. )_Z(T[ISVT]|TC|GV|Thn?[0-9]+_|Tvn?[0-9]+_n?[0-9]+_)?Z?N?[rVK]*/\1/'
}

case "$kind" in
  static)
    # Also the placement forms of operator new and delete, inline in <new>, and the
    # personality routine's references: its own, and those of the types a
    # catch of the library's names (std::exception, CQuillet::Exception).
    allowed=$'^. (S[tabsiod]|8CQuillet|9LogFormat|8LogLevel|7quillet|5boost|9__gnu_cxx|n[wa][mj]Pv\t|d[la]PvS_\t|DW\\.ref\\.(__gxx_personality_v0|_ZTI(St|N8CQuillet)[^\t]*)\t)'
    found=$(symbols --extern-only "$lib")
    ;;
  shared)
    # Boost.System's categories and error types are defined by its headers
    # in each library that throws them and must be one across the program;
    # libstdc++'s unique objects ('u') are merged across it too, whatever
    # the visibility.
    allowed='^(. (8CQuillet|5boost6system|S[tabsiod].*5boost6system)|u S[tabsiod])'
    found=$(symbols --dynamic "$lib")
    ;;
  *)
    echo "unknown kind: $kind" >&2
    exit 2
    ;;
esac

others=$(paste -d '\t' <(scope <<<"$found") <(cut -c3- <<<"$found") |
  grep -vE "$allowed" | cut -f2 | c++filt || true)
if [[ -n $others ]]; then
  echo "$(basename "$lib") gives its users other names than its interface's:" >&2
  echo "$others" >&2
  exit 1
fi
echo "$(basename "$lib"): $(wc -l <<<"$found") $kind symbols, all of them allowed"
