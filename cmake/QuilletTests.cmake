# The one way every test of Quillet's is added: the tests, the benchmark's
# smoke run and the fuzzer's run.
include(GoogleTest)

# The labels a test may carry, for the test presets' filters (ctest -L). A
# stage's test preset names the labels it includes, so a label new here goes
# into the presets of the stages that run it.
#   unit      the quick loop: what the calls do, in seconds
#   fault     the promise under faults: changing file systems, hostile
#             input, full disks, killed and forked writers
#   threads   threads sharing one object, also run under ThreadSanitizer
#   pipeline  logrotate, rsyslog, lnav, PostgreSQL and tail -F on a log
#             being written
#   browser   Chromium showing the HTML logs
#   package   a user's project taking the library
#   installs  the package tests that install Quillet, or take this build
#             tree's library into a program built apart, which a
#             sanitized build cannot link
#   windows   what only Windows does, run under Wine by the Windows lane
#   native    what a cross lane leaves to the build machine: tests that
#             start another program of the build, time kills to the
#             millisecond, or reach the C library through dlsym
#   filesystems  the promises on each file system made as root: ext4,
#             tmpfs, XFS, Btrfs, overlay, NTFS, exFAT, sshfs
#   bench     the benchmark's smoke run (bench/)
#   format    the sources' layout, clang-tidy and shellcheck (tests/tidy/)
#   fuzz      the layouts fuzzer's run (tests/fuzz/, in a build of its own)
#   demo      a cross build's demo under its emulator, beside the build
#             machine's demo
#   memcheck  valgrind over the demo and each test program (tests/harness/)
#   no-memcheck  a program that valgrind leaves out, its reason beside it
set(QUILLET_TEST_LABELS unit fault threads pipeline browser package installs windows native
    filesystems bench format fuzz demo memcheck no-memcheck)

# Adds a test program: a GoogleTest program built from SOURCES, each of its
# cases a test, or a COMMAND run as the one test NAME. Each test carries the
# LABELS, of QUILLET_TEST_LABELS, runs with the ENVIRONMENT entries
# (VARIABLE=VALUE) and stops after TIMEOUT seconds, 300 unless given. A
# program links the LIBRARIES, is compiled with the DEFINITIONS and is built
# after the targets it DEPENDS on.
#   quillet_test_program(NAME LABELS label... [TIMEOUT seconds]
#                        [ENVIRONMENT entry...]
#                        SOURCES file... [LIBRARIES library...]
#                        [DEFINITIONS definition...] [DEPENDS target...]
#                        | COMMAND word...)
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
# program, beside its labels, environment and timeout.
set(QUILLET_TEST_PROPERTIES SKIP_RETURN_CODE 77)
function(quillet_test_program name)
  cmake_parse_arguments(PARSE_ARGV 1 test "" "TIMEOUT"
                        "LABELS;ENVIRONMENT;SOURCES;LIBRARIES;DEFINITIONS;DEPENDS;COMMAND")
  if(NOT test_LABELS OR (NOT test_SOURCES AND NOT test_COMMAND))
    message(FATAL_ERROR "quillet_test_program(${name}) needs LABELS, and SOURCES or COMMAND")
  endif()
  if(test_COMMAND AND (test_LIBRARIES OR test_DEFINITIONS OR test_DEPENDS))
    message(FATAL_ERROR "quillet_test_program(${name}): LIBRARIES, DEFINITIONS and DEPENDS "
                        "build a program from SOURCES, not a COMMAND")
  endif()
  foreach(label ${test_LABELS})
    if(NOT label IN_LIST QUILLET_TEST_LABELS)
      list(JOIN QUILLET_TEST_LABELS ", " known)
      message(FATAL_ERROR "quillet_test_program(${name}): no label ${label}; the labels are "
                          "${known}. A new one goes into QUILLET_TEST_LABELS "
                          "(cmake/QuilletTests.cmake) and the test presets of its stages.")
    endif()
  endforeach()
  if(NOT test_TIMEOUT)
    set(test_TIMEOUT 300)
  endif()
  if(test_COMMAND)
    add_test(NAME ${name} COMMAND ${test_COMMAND})
    set_tests_properties(${name} PROPERTIES LABELS "${test_LABELS}"
      ENVIRONMENT "${test_ENVIRONMENT}" TIMEOUT ${test_TIMEOUT} ${QUILLET_TEST_PROPERTIES})
    return()
  endif()
  if(NOT "no-memcheck" IN_LIST test_LABELS)
    set_property(GLOBAL APPEND PROPERTY QUILLET_MEMCHECK_PROGRAMS ${name})
  endif()
  add_executable(${name} ${test_SOURCES})
  target_link_libraries(${name} PRIVATE Quillet::quillet quillet-test-main ${test_LIBRARIES})
  target_compile_definitions(${name} PRIVATE ${test_DEFINITIONS})
  if(test_DEPENDS)
    add_dependencies(${name} ${test_DEPENDS})
  endif()
  quillet_strict_warnings(${name})
  # gtest_discover_tests hands the properties on as a flat list, which
  # would split a list of labels or entries: each goes as a pair of its own,
  # and CTest adds them up.
  set(properties "")
  foreach(label ${test_LABELS})
    list(APPEND properties LABELS ${label})
  endforeach()
  foreach(entry ${test_ENVIRONMENT})
    list(APPEND properties ENVIRONMENT ${entry})
  endforeach()
  gtest_discover_tests(${name} NO_PRETTY_VALUES PROPERTIES
    ${properties} TIMEOUT ${test_TIMEOUT} ${QUILLET_TEST_PROPERTIES})
endfunction()
