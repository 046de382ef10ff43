# Run as a script (cmake -P) after a test program is linked: lists the program's tests and writes
# the CTest entries that run them, one entry per test suite, each a filter on the suite's tests.
#
#   -D PROGRAM=<test program> -D EXECUTOR=<command the program runs under, or empty>
#   -D ENTRY=<the entries' command, testing/test_main/test_entry.c>
#   -D WORKING_DIR=<folder> -D OUTPUT=<file of CTest commands to write>
#   [-D MOST=<most tests an entry runs, 10 unless given; 1: an entry per test, named as the test>]
#
# Each start of a sanitized test program costs a few tenths of a CPU-second (the loader relocating
# the sanitizers' data in our libraries, the leak check's scan at exit), more than most tests take
# themselves: an entry per suite starts the program a quarter as often as an entry per test. Every
# test still runs once, in a process of its own program, under the leak check at its exit.
# The entries have no skip expression: a test that skips beside others that pass or fail must not
# turn the entry's verdict into a skip (CTest would then hide a failure); the test command lists
# every skip from the tests' own output (scripts/skipped_tests.py).
# An entry runs its program through ENTRY, given the number of tests its filter names: a test that
# ends the process with status 0 would otherwise pass the entry with the tests after it not run.

if(NOT PROGRAM OR NOT OUTPUT OR NOT ENTRY)
  message(FATAL_ERROR "ZrTestGroups.cmake: PROGRAM, ENTRY and OUTPUT are required")
endif()

execute_process(
  COMMAND ${EXECUTOR} "${PROGRAM}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKING_DIR}"
  TIMEOUT 60
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${result}):\n${listing}${errors}")
endif()

# The listing: a suite line ("Suite." or "Prefix/Suite/0.", maybe followed by "  # TypeParam = ...")
# and under it its tests, indented ("  Test" or "  Test/3  # GetParam() = ...").
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites)
set(suite)
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    set(tests_${suite})
  elseif(line MATCHES "^  ([^ #]+)" AND suite)
    list(APPEND tests_${suite} "${suite}.${CMAKE_MATCH_1}")
  endif()
endforeach()

# At most this many tests an entry: a suite of more is split into parts of near-equal size, so that
# a large suite of slow tests is not one long entry at the end of the run. An entry's COST (the
# order in which CTest starts entries it has no times of) is its number of tests.
set(most 10)
if(MOST MATCHES "^[1-9][0-9]*$")
  set(most ${MOST})
endif()
set(script "# Written by ZrTestGroups.cmake from ${PROGRAM} --gtest_list_tests\n")
set(names)
foreach(suite IN LISTS suites)
  list(LENGTH tests_${suite} count)
  if(count EQUAL 0)
    continue()
  endif()
  math(EXPR parts "(${count} + ${most} - 1) / ${most}")
  foreach(part RANGE 1 ${parts})
    if(most EQUAL 1)
      math(EXPR index "${part} - 1")
      list(GET tests_${suite} ${index} name)
      set(filter "${name}")
      set(size 1)
    elseif(parts EQUAL 1)
      # The whole suite: a filter of its prefix runs its tests, and counts its DISABLED_ ones.
      set(name "${suite}")
      set(filter "${suite}.*")
      set(size ${count})
    else()
      set(name "${suite}.part${part}of${parts}")
      math(EXPR first "(${part} - 1) * ${count} / ${parts}")
      math(EXPR end "${part} * ${count} / ${parts}")
      math(EXPR size "${end} - ${first}")
      list(SUBLIST tests_${suite} ${first} ${size} chosen)
      list(JOIN chosen ":" filter)
    endif()
    string(APPEND script
      "add_test([==[${name}]==] [==[${ENTRY}]==] ${size} ${EXECUTOR} [==[${PROGRAM}]==] [==[--gtest_filter=${filter}]==])\n"
      "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIR}]==] COST ${size})\n"
      "if(zr_test_seconds MATCHES \"^[1-9][0-9]*$\")\n"
      "  math(EXPR zr_entry_seconds \"${size} * \${zr_test_seconds}\")\n"
      "  set_tests_properties([==[${name}]==] PROPERTIES TIMEOUT \${zr_entry_seconds})\n"
      "endif()\n")
    list(APPEND names "[==[${name}]==]")
  endforeach()
endforeach()
list(JOIN names " " joined)
string(APPEND script "set(zr_group_names ${joined})\n")
file(WRITE "${OUTPUT}" "${script}")
