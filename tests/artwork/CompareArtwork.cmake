# Runs vitrel-art into an empty directory and compares every file it writes, byte for byte,
# with the committed copy. Also fails when the program stops writing one of the pictures.
set(pictures skin.gif image1.bmp image2.bmp image3.bmp image4.bmp image5.bmp image6.gif image7.bmp
             image8.bmp hand.gif icon.gif logo-lit.png vitrel.png vitrel-16.png vitrel-48.png
             vitrel-64.png vitrel-128.png vitrel-256.png find-box.png find-close.png
             find-previous.bmp find-next.bmp)
file(REMOVE_RECURSE ${OUTPUT})
execute_process(COMMAND ${TOOL} ${OUTPUT} RESULT_VARIABLE status OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "vitrel-art failed (${status}):\n${log}")
endif()
file(GLOB written RELATIVE ${OUTPUT} ${OUTPUT}/*)
list(SORT written)
set(expected ${pictures})
list(SORT expected)
if(NOT written STREQUAL expected)
  message(FATAL_ERROR "vitrel-art wrote [${written}], expected [${expected}]")
endif()
set(differ "")
foreach(name ${pictures})
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTPUT}/${name} ${EXPECTED}/${name}
                  RESULT_VARIABLE same)
  if(NOT same EQUAL 0)
    list(APPEND differ ${name})
  endif()
endforeach()
if(differ)
  message(FATAL_ERROR "redrawn pictures differ from resources/: ${differ}\n"
                      "Run vitrel-art resources/ and commit the result if the change is meant.")
endif()
list(LENGTH pictures count)
message(STATUS "all ${count} pictures match")
