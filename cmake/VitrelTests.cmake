# vitrel_discover_tests(<target> [LABELS label...] [TIMEOUT seconds] [RESOURCE_LOCK name...]
#                       [RUN_SERIAL])
#
# gtest_discover_tests, with properties that may be lists. gtest_discover_tests flattens its
# PROPERTIES into one list and reads it back as name/value pairs, so LABELS "e2e;isolation"
# turns into LABELS e2e plus a property called "isolation", and every pair after it shifts by
# one (the time limit and the lock were lost that way). Here the properties are set by a script
# of our own that ctest reads after the discovered tests, on every test of the target.
#
# End-to-end tests run side by side (scripts/test.sh: ctest -j), each on an X server, a bus and
# folders of its own. What one declares:
#   LABELS e2e              always; plus its folder's own label (isolation, ...)
#   (timing)                a test that measures time or races the clock is defined by
#                           TIMING_TEST_F or TIMING_TEST_P (tests/harness/timing.h), which marks
#                           it in the binary; when ctest reads the tests it asks the binary for
#                           its marks ($VITREL_LIST_TIMING) and gives those tests the label
#                           "timing", RUN_SERIAL (nothing else takes the cores from them) and the
#                           lock vitrel_timing. RUN_SERIAL alone for a whole target.
#   RESOURCE_LOCK name...   when it needs something the machine has only once: one lock per
#                           thing, named for it. vitrel_dpkg: installs or removes packages.
#                           vitrel_shared_tmp: looks for leftovers in the real /tmp, /var/tmp or
#                           /dev/shm (where the programs of other tests live) instead of the
#                           private ones tests/isolation/isolate.sh gives.
include_guard(GLOBAL)
include(GoogleTest)

function(vitrel_discover_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "RUN_SERIAL" "TIMEOUT" "LABELS;RESOURCE_LOCK")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "vitrel_discover_tests(${target}): unknown ${arg_UNPARSED_ARGUMENTS}")
  endif()
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST)

  set(props "")
  if(arg_LABELS)
    string(APPEND props " LABELS [==[${arg_LABELS}]==]")
  endif()
  if(arg_TIMEOUT)
    string(APPEND props " TIMEOUT ${arg_TIMEOUT}")
  endif()
  if(arg_RESOURCE_LOCK)
    string(APPEND props " RESOURCE_LOCK [==[${arg_RESOURCE_LOCK}]==]")
  endif()
  if(arg_RUN_SERIAL)
    string(APPEND props " RUN_SERIAL TRUE")
  endif()
  set(timingLabels ${arg_LABELS} timing)
  set(timingLocks ${arg_RESOURCE_LOCK} vitrel_timing)
  # ${target}_TESTS is the list gtest_discover_tests leaves behind for this very use. A binary
  # without the harness's main ignores $VITREL_LIST_TIMING and merely lists its tests, which
  # names none as "timing: ...".
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_properties.cmake)
  set(text "if(${target}_TESTS)\n")
  if(NOT props STREQUAL "")
    string(APPEND text "  set_tests_properties(\${${target}_TESTS} PROPERTIES${props})\n")
  endif()
  string(APPEND text
    "  execute_process(COMMAND \"${CMAKE_COMMAND}\" -E env VITREL_LIST_TIMING=1\n"
    "    \"$<TARGET_FILE:${target}>\" --gtest_list_tests\n"
    "    OUTPUT_VARIABLE out RESULT_VARIABLE rc TIMEOUT 60)\n"
    "  string(REGEX MATCHALL \"timing: [^\\n]+\" marks \"\${out}\")\n"
    "  list(TRANSFORM marks REPLACE \"^timing: \" \"\")\n"
    "  foreach(t IN LISTS ${target}_TESTS)\n"
    "    # Prefix/Suite.Name/parameter, as a parameterised test is named, is Suite.Name here.\n"
    "    string(REGEX REPLACE \"^[^./]*/\" \"\" bare \"\${t}\")\n"
    "    string(REGEX REPLACE \"/.*\$\" \"\" bare \"\${bare}\")\n"
    "    list(FIND marks \"\${bare}\" at)\n"
    "    if(NOT at EQUAL -1)\n"
    "      set_tests_properties(\"\${t}\" PROPERTIES LABELS [==[${timingLabels}]==]\n"
    "        RESOURCE_LOCK [==[${timingLocks}]==] RUN_SERIAL TRUE)\n"
    "    endif()\n"
    "  endforeach()\n"
    "endif()\n")
  file(GENERATE OUTPUT ${script} CONTENT "${text}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()
