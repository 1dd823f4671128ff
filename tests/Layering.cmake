# The layering of the source tree, checked over every `#include "..."` and
# `#include <...>` line that names one of the project's folders:
#   core/        names only core/
#   automation/  names core/ and automation/
#   platform/    names core/ and platform/ (never the program)
#   app/         names core/, automation/, app/ and the platform interfaces
#                (platform/<Name>.h); only app/shell/, which wires the program
#                together, names the implementations (platform/<folder>/...)
# and no include climbs out with "..". The include roots already refuse most
# wrong edges at compile time; this catches the rest, such as a platform
# implementation named from the program outside its wiring.
#
#   cmake -DSOURCE_DIR=<project root> -P tests/Layering.cmake
# Exits non-zero and lists each offending line when any rule is broken.

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<project root> -P Layering.cmake")
endif()

set(_project_folders core automation platform app tests bench fuzz packaging)
list(JOIN _project_folders "|" _project_alternatives)

# The allowed targets of an include from `layer` (its top folder, or app/shell)
# as a regular expression over the included path.
function(allowed_includes layer out)
  if(layer STREQUAL "core")
    set(_allowed "^core/")
  elseif(layer STREQUAL "automation")
    set(_allowed "^(core|automation)/")
  elseif(layer STREQUAL "platform")
    set(_allowed "^(core|platform)/")
  elseif(layer STREQUAL "app/shell")
    set(_allowed "^(core|automation|platform|app)/")
  elseif(layer STREQUAL "app")
    set(_allowed "^((core|automation|app)/|platform/[^/]+$)")
  endif()
  set(${out} "${_allowed}" PARENT_SCOPE)
endfunction()

set(_violations "")
foreach(_layer core automation platform app)
  file(GLOB_RECURSE _files RELATIVE ${SOURCE_DIR} LIST_DIRECTORIES false
       ${SOURCE_DIR}/${_layer}/*.h ${SOURCE_DIR}/${_layer}/*.cpp)
  foreach(_file ${_files})
    set(_rule ${_layer})
    if(_file MATCHES "^app/shell/")
      set(_rule "app/shell")
    endif()
    allowed_includes(${_rule} _allowed)
    file(STRINGS ${SOURCE_DIR}/${_file} _lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(_line ${_lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*)[\">].*$" "\\1" _included "${_line}")
      if(_included MATCHES "(^|/)\\.\\.(/|$)")
        string(APPEND _violations "\n  ${_file}: ${_included} (climbs out with \"..\")")
      elseif(_included MATCHES "^(${_project_alternatives})/" AND NOT _included MATCHES "${_allowed}")
        string(APPEND _violations "\n  ${_file}: ${_included} (${_rule}/ may not name it)")
      endif()
    endforeach()
  endforeach()
endforeach()

if(_violations)
  message(FATAL_ERROR "includes across the layering:${_violations}")
endif()
message(STATUS "layering: every include keeps to its layer")
