# Writes the libraries the web-view module needs, one soname a line, those that need nothing
# else of the list first: the program loads them one at a time ahead of the module. Loaded in
# one go, every symbol of every one of them is looked up through all of them, and the dynamic
# linker's lock is held the whole time; one at a time, each looks through its own needs only,
# and the window's thread gets the lock between them.
#
# A library whose relocations nearly all name its own symbols gets "own-first" and the few
# symbols it takes from elsewhere: looked up the usual way, each of its own names is first
# looked for in every library of the program, and the program may bind it with its own
# libraries first instead (shell/engine_module.cpp says when). Worth it from some thousands of
# such relocations; with more than a few dozen imports it would rarely bind alike.
#   cmake -DMODULE=<module> -DOUTPUT=<file> [-DLDD=<ldd>] [-DREADELF=<readelf>] [-DNM=<nm>]
#         -P ModuleLoadOrder.cmake
# Without ldd (a cross build) the file is written empty, and the module loads in one go;
# without readelf and nm, no library is marked.
if(NOT MODULE OR NOT OUTPUT)
  message(FATAL_ERROR "MODULE and OUTPUT are required")
endif()
if(NOT LDD)
  find_program(LDD ldd)
endif()
set(own_first_min_relocations 4096)
set(own_first_max_imports 64)

# Sets OUT to " IMPORT IMPORT..." (maybe just "") when LIBRARY is one to mark, else unsets it.
function(own_first_imports library out)
  unset(${out} PARENT_SCOPE)
  if(NOT READELF OR NOT NM)
    return()
  endif()
  execute_process(COMMAND ${READELF} -d -W ${library} OUTPUT_VARIABLE dynamic
                  RESULT_VARIABLE status ERROR_QUIET)
  if(NOT status EQUAL 0)
    return()
  endif()
  # Relocations with a symbol: all in the relocation tables but the relative ones, which
  # name none.
  set(symbolic 0)
  foreach(kind RELA REL)
    set(size 0)
    set(entry 0)
    set(relative 0)
    set(plt 0)
    if(dynamic MATCHES "\\(${kind}SZ\\)[ \t]+([0-9]+)")
      set(size ${CMAKE_MATCH_1})
    endif()
    if(dynamic MATCHES "\\(${kind}ENT\\)[ \t]+([0-9]+)")
      set(entry ${CMAKE_MATCH_1})
    endif()
    if(dynamic MATCHES "\\(${kind}COUNT\\)[ \t]+([0-9]+)")
      set(relative ${CMAKE_MATCH_1})
    endif()
    if(dynamic MATCHES "\\(PLTREL\\)[ \t]+${kind}[ \t\n]" AND
       dynamic MATCHES "\\(PLTRELSZ\\)[ \t]+([0-9]+)")
      set(plt ${CMAKE_MATCH_1})
    endif()
    if(entry GREATER 0)
      math(EXPR symbolic "${symbolic} + (${size} + ${plt}) / ${entry} - ${relative}")
    endif()
  endforeach()
  if(symbolic LESS own_first_min_relocations)
    return()
  endif()
  execute_process(COMMAND ${NM} -D --undefined-only ${library} OUTPUT_VARIABLE listing
                  RESULT_VARIABLE status ERROR_QUIET)
  if(NOT status EQUAL 0)
    return()
  endif()
  # Only what it must find ("U"); the weak ones are the C runtime's.
  set(imports "")
  set(count 0)
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*U[ \t]+([^ \t@]+)")
      string(APPEND imports " ${CMAKE_MATCH_1}")
      math(EXPR count "${count} + 1")
    endif()
  endforeach()
  if(count GREATER own_first_max_imports)
    return()
  endif()
  set(${out} "${imports}" PARENT_SCOPE)
endfunction()

set(names "")
if(LDD)
  execute_process(COMMAND ${LDD} ${MODULE} OUTPUT_VARIABLE listing RESULT_VARIABLE status
                  ERROR_QUIET)
  if(status EQUAL 0)
    string(REPLACE "\n" ";" lines "${listing}")
    # ldd lists in the loader's breadth-first order, a library before what it needs; the
    # reverse puts what is needed first.
    foreach(line IN LISTS lines)
      if(line MATCHES "^[ \t]*([^ \t/]+) => (/[^ ]+) \\(")
        set(entry "${CMAKE_MATCH_1}")
        own_first_imports("${CMAKE_MATCH_2}" imports)
        if(DEFINED imports)
          string(APPEND entry " own-first${imports}")
        endif()
        list(PREPEND names "${entry}")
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
