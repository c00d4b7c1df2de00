# The program must start without the web engine's libraries: they come with the engine module,
# loaded once the window is on the screen. Fails when PROGRAM needs one of them directly.
execute_process(COMMAND readelf --dynamic ${PROGRAM} OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${PROGRAM}")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*(webkit|javascriptcore|soup)[^\n]*" engine "${dynamic}")
if(engine)
  message(FATAL_ERROR "${PROGRAM} needs the engine's libraries at start-up:\n${engine}")
endif()
