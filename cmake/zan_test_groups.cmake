# Run (cmake -P) whenever a test executable, its patterns or this script
# change: lists its cases and writes the ctest tests that run them, so that
# a case costs a process only where it needs one.
#   - A case matching one of ALONE (GoogleTest patterns, `*` any run of
#     characters, `:`-separated as in a filter) is a ctest test of its own, named
#     Suite.Case: the slow and process-heavy ones, so that -j keeps the
#     machine busy with them while the quick ones run.
#   - The other cases run whole suites at a time in one process: suites
#     packed in the order listed, as long as a group holds at most
#     GROUP_CASES cases (a larger suite is a group alone), named by the
#     suites they hold, joined by `+`. GoogleTest names every failing case
#     in the output ctest shows on failure.
# Inputs: EXE, OUT (the file written), WORKING_DIRECTORY, TIMEOUT,
# ALONE_FILE (holding ALONE), GROUP_CASES.

execute_process(COMMAND "${EXE}" --gtest_list_tests
                RESULT_VARIABLE result OUTPUT_VARIABLE listing ERROR_VARIABLE errors
                TIMEOUT 60)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${EXE} --gtest_list_tests failed (${result}):\n${listing}${errors}")
endif()

set(alone_regexes)
file(READ "${ALONE_FILE}" ALONE)
string(STRIP "${ALONE}" ALONE)
string(REPLACE ":" ";" ALONE "${ALONE}")
foreach(pattern IN LISTS ALONE)
  string(REGEX REPLACE "([][.+?^$()|\\\\])" "\\\\\\1" regex "${pattern}")
  string(REPLACE "*" ".*" regex "${regex}")
  list(APPEND alone_regexes "^${regex}$")
endforeach()

# Suites in the order listed, each with its grouped and its lone cases.
set(suites)
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  string(REGEX REPLACE " *#.*$" "" line "${line}")
  if(line MATCHES "^([^ ].*)\\.$")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    set("grouped_${suite}")
    set("lone_${suite}")
  elseif(line MATCHES "^  ([^ ]+)$")
    set(case "${suite}.${CMAKE_MATCH_1}")
    if(CMAKE_MATCH_1 MATCHES "^DISABLED_" OR suite MATCHES "^DISABLED_")
      continue()
    endif()
    set(is_alone FALSE)
    foreach(regex IN LISTS alone_regexes)
      if(case MATCHES "${regex}")
        set(is_alone TRUE)
      endif()
    endforeach()
    if(is_alone)
      list(APPEND "lone_${suite}" "${case}")
    else()
      list(APPEND "grouped_${suite}" "${case}")
    endif()
  endif()
endforeach()

set(script "")
# A lone case that skips itself is counted as skipped.
set(skip_property [=[ SKIP_REGULAR_EXPRESSION [==[\[  SKIPPED \]]==]]=])
# zan_add_test(NAME FILTER EXTRA): one ctest test running the cases FILTER
# selects, with the properties EXTRA besides.
function(zan_add_test name filter extra)
  string(APPEND script
    "add_test([==[${name}]==] [==[${EXE}]==] [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==]"
    " TIMEOUT ${TIMEOUT}${extra})\n")
  set(script "${script}" PARENT_SCOPE)
endfunction()

# A group's suites, and the cases of theirs that run alone, left out of it
# (a filter has one negative part, after its positive ones).
set(group_names)
set(group_excluded)
set(group_count 0)
macro(zan_flush_group)
  if(group_names)
    list(JOIN group_names "+" joined_names)
    list(TRANSFORM group_names APPEND ".*" OUTPUT_VARIABLE positive)
    list(JOIN positive ":" filter)
    if(group_excluded)
      list(JOIN group_excluded ":" negative)
      string(APPEND filter "-${negative}")
    endif()
    # A skipped case is named in the output; the group, whose other cases
    # ran, is not counted as skipped.
    zan_add_test("${joined_names}" "${filter}" "")
  endif()
  set(group_names)
  set(group_excluded)
  set(group_count 0)
endmacro()

foreach(suite IN LISTS suites)
  foreach(case IN LISTS "lone_${suite}")
    zan_add_test("${case}" "${case}" "${skip_property}")
  endforeach()
  list(LENGTH "grouped_${suite}" n)
  if(n EQUAL 0)
    continue()
  endif()
  math(EXPR after "${group_count} + ${n}")
  if(group_count GREATER 0 AND after GREATER GROUP_CASES)
    zan_flush_group()
  endif()
  list(APPEND group_names "${suite}")
  list(APPEND group_excluded ${lone_${suite}})
  math(EXPR group_count "${group_count} + ${n}")
endforeach()
zan_flush_group()

file(WRITE "${OUT}" "${script}")
