# Writes the libraries the web-view module needs, one soname a line, those that need nothing
# else of the list first: the program loads them one at a time ahead of the module. Loaded in
# one go, every symbol of every one of them is looked up through all of them, and the dynamic
# linker's lock is held the whole time; one at a time, each looks through its own needs only,
# and the window's thread gets the lock between them.
#   cmake -DMODULE=<module> -DOUTPUT=<file> [-DLDD=<ldd>] -P ModuleLoadOrder.cmake
# Without ldd (a cross build) the file is written empty, and the module loads in one go.
if(NOT MODULE OR NOT OUTPUT)
  message(FATAL_ERROR "MODULE and OUTPUT are required")
endif()
if(NOT LDD)
  find_program(LDD ldd)
endif()
set(names "")
if(LDD)
  execute_process(COMMAND ${LDD} ${MODULE} OUTPUT_VARIABLE listing RESULT_VARIABLE status
                  ERROR_QUIET)
  if(status EQUAL 0)
    string(REPLACE "\n" ";" lines "${listing}")
    # ldd lists in the loader's breadth-first order, a library before what it needs; the
    # reverse puts what is needed first.
    foreach(line IN LISTS lines)
      if(line MATCHES "^[ \t]*([^ \t/]+) => /[^ ]+ \\(")
        list(PREPEND names "${CMAKE_MATCH_1}")
      endif()
    endforeach()
  endif()
endif()
list(JOIN names "\n" text)
if(names)
  string(APPEND text "\n")
endif()
# Only rewritten when it changes, so what depends on it is not built again for nothing.
file(CONFIGURE OUTPUT "${OUTPUT}" CONTENT "${text}" @ONLY)
