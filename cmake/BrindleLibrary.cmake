# Layering of the libraries of src/: each folder is one static library, and a library sees the
# headers of exactly the libraries it links.
#
# brindle_include_root(target folder source_dir) gives target an include folder of its own that
# holds nothing but folder (a link to source_dir), so that "other/header.h" is found only through
# a library that target links, never through a shared include folder.
#
# brindle_check_includes(target folder deps... ) reads the #include "x/..." lines of the
# target's sources and stops the configuration when a folder is included that is not among deps
# (or the target's own), or when a dep is linked whose headers nothing includes. It returns in
# _brindle_public the deps that a header of the target includes: those travel with the
# target's headers to its users.

function(brindle_include_root target folder source_dir)
  set(_root ${CMAKE_BINARY_DIR}/include/${target})
  file(MAKE_DIRECTORY ${_root})
  file(CREATE_LINK ${source_dir} ${_root}/${folder} SYMBOLIC)
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${_root}>)
endfunction()

# The folders that the #include "folder/..." lines of files name.
function(_brindle_included_folders out)
  set(_found)
  foreach(_file ${ARGN})
    file(STRINGS ${_file} _lines REGEX "^#include \"[a-z_]+/")
    foreach(_line ${_lines})
      string(REGEX REPLACE "^#include \"([a-z_]+)/.*" "\\1" _folder "${_line}")
      list(APPEND _found ${_folder})
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES _found)
  set(${out} ${_found} PARENT_SCOPE)
endfunction()

function(brindle_check_includes target folder)
  get_target_property(_sources ${target} SOURCES)
  set(_headers ${_sources})
  list(FILTER _headers INCLUDE REGEX "\\.h$")
  _brindle_included_folders(_all ${_sources})
  _brindle_included_folders(_from_headers ${_headers})
  list(REMOVE_ITEM _all ${folder})

  set(_dep_folders)
  set(_public)
  foreach(_dep ${ARGN})
    if(_dep MATCHES "^brindle_(.+)$")
      set(_dep_folder ${CMAKE_MATCH_1})
      list(APPEND _dep_folders ${_dep_folder})
      if(NOT _dep_folder IN_LIST _all)
        message(FATAL_ERROR "${target} links ${_dep} but includes none of its headers")
      endif()
      if(_dep_folder IN_LIST _from_headers)
        list(APPEND _public ${_dep})
      endif()
    endif()
  endforeach()
  foreach(_used ${_all})
    if(NOT _used IN_LIST _dep_folders)
      message(FATAL_ERROR "${target} includes headers of ${_used}/ without linking brindle_${_used}")
    endif()
  endforeach()
  set(_brindle_public ${_public} PARENT_SCOPE)
endfunction()
