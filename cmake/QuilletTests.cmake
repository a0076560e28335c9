# The one way every test of Quillet's is added: the tests, the benchmark's
# smoke run and the fuzzer's run.
include(GoogleTest)

# Adds a test program: a GoogleTest program built from SOURCES, each of its
# cases a test, or a COMMAND run as the one test NAME. Each test carries the
# LABELS and stops after TIMEOUT seconds, 300 unless given.
#   quillet_test_program(NAME LABELS label... [TIMEOUT seconds]
#                        SOURCES file... | COMMAND word...)
# A test that cannot run here prints why, on a line "skipped: REASON" (or
# "skipped on this machine: REASON" for a reason that no set-up changes),
# and exits with 77, which CTest counts as a skip; a GoogleTest case calls
# GTEST_SKIP() << "skipped: REASON", and its program exits so, a script
# calls skip of tests/support/skip.sh. Where every test must run
# (QUILLET_REQUIRE_ALL=1) the first kind fails instead. A GoogleTest program
# links the tests' main, and valgrind's memcheck takes it unless it is
# labelled no-memcheck.
#
# The properties of every test, a command or a case of a GoogleTest
# program, beside its labels and timeout.
set(QUILLET_TEST_PROPERTIES SKIP_RETURN_CODE 77)
function(quillet_test_program name)
  cmake_parse_arguments(PARSE_ARGV 1 test "" "TIMEOUT" "LABELS;SOURCES;COMMAND")
  if(NOT test_LABELS OR (NOT test_SOURCES AND NOT test_COMMAND))
    message(FATAL_ERROR "quillet_test_program(${name}) needs LABELS, and SOURCES or COMMAND")
  endif()
  if(NOT test_TIMEOUT)
    set(test_TIMEOUT 300)
  endif()
  if(test_COMMAND)
    add_test(NAME ${name} COMMAND ${test_COMMAND})
    set_tests_properties(${name} PROPERTIES
      LABELS "${test_LABELS}" TIMEOUT ${test_TIMEOUT} ${QUILLET_TEST_PROPERTIES})
    return()
  endif()
  if(NOT "no-memcheck" IN_LIST test_LABELS)
    set_property(GLOBAL APPEND PROPERTY QUILLET_MEMCHECK_PROGRAMS ${name})
  endif()
  add_executable(${name} ${test_SOURCES})
  target_link_libraries(${name} PRIVATE Quillet::quillet quillet-test-main)
  quillet_strict_warnings(${name})
  # gtest_discover_tests hands the properties on as a flat list, which
  # would split a list of labels: each label goes as a LABELS pair of its
  # own, and CTest adds them up.
  set(labels "")
  foreach(label ${test_LABELS})
    list(APPEND labels LABELS ${label})
  endforeach()
  gtest_discover_tests(${name} NO_PRETTY_VALUES PROPERTIES
    ${labels} TIMEOUT ${test_TIMEOUT} ${QUILLET_TEST_PROPERTIES})
endfunction()
