# vitrel_discover_tests(<target> [LABELS label...] [TIMEOUT seconds] [RESOURCE_LOCK name...]
#                       [RUN_SERIAL])
#
# gtest_discover_tests, with properties that may be lists. gtest_discover_tests flattens its
# PROPERTIES into one list and reads it back as name/value pairs, so LABELS "e2e;isolation"
# turns into LABELS e2e plus a property called "isolation", and every pair after it shifts by
# one (the time limit and the lock were lost that way). Here the properties are set by a script
# of our own that ctest reads after the discovered tests, on every test of the target.
#
# What an end-to-end test declares:
#   LABELS e2e                      always; plus the folder's own label (isolation, ...)
#   LABELS timing + RUN_SERIAL      when it measures time: it runs alone, after nothing else
#                                   takes the cores from it
#   RESOURCE_LOCK <name>            when it needs something the whole machine has only once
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
  if(props STREQUAL "")
    return()
  endif()
  # ${target}_TESTS is the list gtest_discover_tests leaves behind for this very use.
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_properties.cmake)
  file(WRITE ${script}
    "if(${target}_TESTS)\n"
    "  set_tests_properties(\${${target}_TESTS} PROPERTIES${props})\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()
