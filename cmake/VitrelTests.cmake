# vitrel_discover_tests(<target> [LABELS label...] [TIMEOUT seconds] [RESOURCE_LOCK name...]
#                       [RUN_SERIAL] [TIMING regex...])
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
#   TIMING regex...         the tests (by gtest name) that measure time or race the clock (a
#                           fade, a page that must show before its server finishes): they get
#                           the label "timing", RUN_SERIAL (nothing else takes the cores from
#                           them) and the lock vitrel_timing. RUN_SERIAL alone for a whole target.
#   RESOURCE_LOCK name...   when it needs something the machine has only once: one lock per
#                           thing, named for it. vitrel_dpkg: installs or removes packages.
#                           vitrel_shared_tmp: looks for leftovers in the real /tmp, /var/tmp or
#                           /dev/shm (where the programs of other tests live) instead of the
#                           private ones tests/isolation/isolate.sh gives.
include_guard(GLOBAL)
include(GoogleTest)

function(vitrel_discover_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "RUN_SERIAL" "TIMEOUT" "LABELS;RESOURCE_LOCK;TIMING")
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
  if(props STREQUAL "" AND NOT arg_TIMING)
    return()
  endif()
  # ${target}_TESTS is the list gtest_discover_tests leaves behind for this very use.
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_properties.cmake)
  set(text "if(${target}_TESTS)\n")
  if(NOT props STREQUAL "")
    string(APPEND text "  set_tests_properties(\${${target}_TESTS} PROPERTIES${props})\n")
  endif()
  if(arg_TIMING)
    list(TRANSFORM arg_TIMING PREPEND "(")
    list(TRANSFORM arg_TIMING APPEND ")")
    list(JOIN arg_TIMING "|" timing)
    list(APPEND arg_LABELS timing)
    list(APPEND arg_RESOURCE_LOCK vitrel_timing)
    string(APPEND text
      "  foreach(t IN LISTS ${target}_TESTS)\n"
      "    if(t MATCHES [==[${timing}]==])\n"
      "      set_tests_properties(\"\${t}\" PROPERTIES LABELS [==[${arg_LABELS}]==]\n"
      "        RESOURCE_LOCK [==[${arg_RESOURCE_LOCK}]==] RUN_SERIAL TRUE)\n"
      "    endif()\n"
      "  endforeach()\n")
  endif()
  string(APPEND text "endif()\n")
  file(WRITE ${script} "${text}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()
