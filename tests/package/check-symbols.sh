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

# Each defined name as its kind of symbol and what it stands for, once the
# compiler's words for its parts are gone: "typeinfo for X" is X's.
names() {
  nm -C --defined-only "$@" | sed -nE 's/^[0-9a-f]+ ([A-Za-z]) /\1 /p' |
    sed -E 's/^(.) ((typeinfo name|typeinfo|vtable|VTT|construction vtable|guard variable) for|(non-)?virtual thunk to) /\1 /' |
    sort -u
}

case "$kind" in
  static)
    # A template or an inline function of a header, weak in each object
    # that uses it; and the personality routine's reference of exceptions.
    allowed='^. ((CQuillet|LogFormat|LogLevel|quillet|std|boost|__gnu_cxx)::|CQuillet$|DW\.ref\.__gxx_personality_v0$)'
    found=$(names --extern-only "$lib")
    ;;
  shared)
    # Boost.System's categories and error types are defined by its headers
    # in each library that throws them and must be one across the program;
    # libstdc++'s unique objects ('u') are merged across it too, whatever
    # the visibility.
    allowed='^(. (CQuillet(::|$)|boost::system::|std::.*boost::system::)|u std::)'
    found=$(names --dynamic "$lib")
    ;;
  *)
    echo "unknown kind: $kind" >&2
    exit 2
    ;;
esac

others=$(grep -vE "$allowed" <<<"$found" || true)
if [[ -n $others ]]; then
  echo "$(basename "$lib") gives its users other names than its interface's:" >&2
  echo "$others" >&2
  exit 1
fi
echo "$(basename "$lib"): $(wc -l <<<"$found") $kind names, all of them allowed"
