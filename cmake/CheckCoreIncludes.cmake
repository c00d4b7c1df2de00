# Fails when a file of the core includes a toolkit, windowing or engine header.
file(GLOB_RECURSE core_files
  ${ROOT}/common/*.h ${ROOT}/common/*.cpp
  ${ROOT}/pixelbuffer/*.h ${ROOT}/pixelbuffer/*.cpp
  ${ROOT}/shaping/*.h ${ROOT}/shaping/*.cpp
  ${ROOT}/window/*.h ${ROOT}/window/*.cpp)
set(bad "")
foreach(f ${core_files})
  file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](gtk|gtkmm|gdk|gdkmm|glib|glibmm|gio|giomm|cairo|cairomm|pango|webkit|webkit2|X11|libsoup)")
  if(lines)
    list(APPEND bad "${f}: ${lines}")
  endif()
endforeach()
if(bad)
  message(FATAL_ERROR "The core includes toolkit headers:\n${bad}")
endif()
