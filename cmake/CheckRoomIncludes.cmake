# Each room of the program may include only what its rule allows; fails naming every include
# that breaks one. Run as: cmake -DROOT=<source dir> -P CheckRoomIncludes.cmake
#   core (common, pixelbuffer, shaping, window)  the standard library only, no other room
#   system   GLib and GIO; no toolkit, windowing or engine header, no shell or engine file
#   engine   the only room that includes WebKit; no shell or system file (the module is
#            loaded into the program and shares nothing with it but engine/web_engine.h), but
#            the scheme reader system/uri_scheme.h, inline and without state
#   shell    GTK, GDK, X11; no WebKit, and of the engine only its entry point's header
#   app      wires the rooms; no WebKit
set(toolkit "gtk|gtkmm|gdk|gdkmm|gdk-pixbuf|cairo|cairomm|pango|pangomm|atk|atkmm|X11")
set(engine_libs "webkit|webkit2|JavaScriptCore|jsc|libsoup")
set(include_re "^[ \t]*#[ \t]*include[ \t]*[<\"]")

set(rooms
  "core|common pixelbuffer shaping window"
  "system|system"
  "engine|engine"
  "shell|shell"
  "app|app")

set(bad "")
foreach(rule ${rooms})
  string(REPLACE "|" ";" parts "${rule}")
  list(GET parts 0 room)
  list(GET parts 1 dirs)
  string(REPLACE " " ";" dirs "${dirs}")
  set(files "")
  foreach(dir ${dirs})
    file(GLOB_RECURSE found ${ROOT}/${dir}/*.h ${ROOT}/${dir}/*.cpp ${ROOT}/${dir}/*.c)
    list(APPEND files ${found})
  endforeach()
  foreach(f ${files})
    file(STRINGS ${f} includes REGEX "${include_re}")
    foreach(line ${includes})
      string(REGEX REPLACE "${include_re}([^>\"]*)[>\"].*" "\\1" header "${line}")
      # CMake's regular expressions have no look-ahead: the shell's one engine header and the
      # engine's one system header are allowed by name.
      if(room STREQUAL "shell" AND header STREQUAL "engine/web_engine.h")
        continue()
      endif()
      if(room STREQUAL "engine" AND header STREQUAL "system/uri_scheme.h")
        continue()
      endif()
      set(forbidden "")
      if(room STREQUAL "core")
        set(forbidden "^(${toolkit}|${engine_libs}|glib|glibmm|gio|giomm|sigc\\+\\+|shell|engine|system|app)(/|\\.h|-)")
      elseif(room STREQUAL "system")
        set(forbidden "^(${toolkit}|${engine_libs}|shell|engine|app|glibmm|giomm)(/|\\.h)")
      elseif(room STREQUAL "engine")
        set(forbidden "^(shell|system|app)/")
      elseif(room STREQUAL "shell")
        set(forbidden "^(${engine_libs}|app|engine)(/|\\.h)")
      elseif(room STREQUAL "app")
        set(forbidden "^(${engine_libs})(/|\\.h)")
      endif()
      if(header MATCHES "${forbidden}")
        file(RELATIVE_PATH rel ${ROOT} ${f})
        list(APPEND bad "${room}: ${rel} includes ${header}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(bad)
  string(REPLACE ";" "\n  " bad "${bad}")
  message(FATAL_ERROR "Includes that break a room's rule:\n  ${bad}")
endif()
