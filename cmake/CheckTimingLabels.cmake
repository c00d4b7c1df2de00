# Every test that its source defines as racing the clock (TIMING_TEST_F, TIMING_TEST_P) carries
# the label "timing" in ctest, and so runs alone: the marks are read from the sources, the labels
# from ctest itself. What it catches: a binary whose main does not answer for its marks, a target
# whose tests are not discovered by vitrel_discover_tests.
#   cmake -DROOT=<source> -DBUILD=<build> -DCTEST=<ctest> -P CheckTimingLabels.cmake
cmake_minimum_required(VERSION 3.20)
file(GLOB_RECURSE sources ${ROOT}/tests/*.cpp)
set(marked "")
foreach(source IN LISTS sources)
  file(STRINGS ${source} lines REGEX "^[ \t]*TIMING_TEST_[FP]\\(")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*TIMING_TEST_[FP]\\( *([A-Za-z0-9_]+) *, *([A-Za-z0-9_]+) *\\)")
      list(APPEND marked "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}")
    else()
      message(FATAL_ERROR "${source}: cannot read the test's name from: ${line}")
    endif()
  endforeach()
endforeach()
if(NOT marked)
  message(FATAL_ERROR "no test in ${ROOT}/tests is marked as racing the clock: the marks moved?")
endif()

execute_process(COMMAND ${CTEST} --test-dir ${BUILD} -N -L "^timing$"
  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "ctest -N failed (${rc}):\n${out}")
endif()
string(REGEX MATCHALL "Test +#[0-9]+: [^\n]+" entries "${out}")
set(labelled "")
foreach(entry IN LISTS entries)
  string(REGEX REPLACE "^Test +#[0-9]+: " "" name "${entry}")
  # Prefix/Suite.Name/parameter, as a parameterised test is named, is Suite.Name here.
  string(REGEX REPLACE "^[^./]*/" "" name "${name}")
  string(REGEX REPLACE "/.*$" "" name "${name}")
  list(APPEND labelled "${name}")
endforeach()

set(missing "")
foreach(name IN LISTS marked)
  if(NOT name IN_LIST labelled)
    list(APPEND missing "${name}")
  endif()
endforeach()
list(LENGTH marked count)
if(missing)
  list(JOIN missing "\n  " text)
  message(FATAL_ERROR "marked as racing the clock but not labelled \"timing\":\n  ${text}")
endif()
message(STATUS "${count} tests marked as racing the clock, each labelled \"timing\"")
