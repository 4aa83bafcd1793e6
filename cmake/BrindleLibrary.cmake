# Layering of the libraries of src/: each folder is one static library, and a library sees the
# headers of exactly the libraries it links.
#
# brindle_include_root(target folder source_dir) gives target an include folder of its own that
# holds nothing but folder (a link to source_dir), so that "other/header.h" is found only through
# a library that target links, never through a shared include folder.
#
# brindle_check_includes(target folder deps...) reads the include lines of the target's sources
# and stops the configuration when a folder is included that is not among deps (or the target's
# own), or when a dep is linked whose headers nothing includes; the same for the Qt modules
# beyond Core (Qt6::Gui, Qt6::Widgets, ...), which besides may only be used where the table
# below allows. It returns in _brindle_public the deps that a header of the target includes:
# those travel with the target's headers to its users.
#
# brindle_check_test_includes(target folder libs...) does the same for a program of tests/,
# bench/ or fuzz/ that gets its libraries through the test helpers: it may include the folders of
# libs and of what they link, its own and support/, and no other.
#
# An include line is any form the preprocessor takes: "folder/x.h" or <folder/x.h>, indented, or
# written "# include". A Qt header counts by its module's prefix (<QtWidgets/QWidget>, <QtGui>)
# and by its class name (<QWidget>), found in the module's own header folder. The probes in
# tests/layers/ show that each of these forms fails the configuration.

# The folders whose headers are ours: those of src/, and the test helpers.
file(GLOB _brindle_src_entries LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_LIST_DIR}/../src
     ${CMAKE_CURRENT_LIST_DIR}/../src/*)
set(BRINDLE_FOLDERS support)
foreach(_entry ${_brindle_src_entries})
  if(IS_DIRECTORY ${CMAKE_CURRENT_LIST_DIR}/../src/${_entry})
    list(APPEND BRINDLE_FOLDERS ${_entry})
  endif()
endforeach()

# The Qt modules beyond Core that a layer may use, and where: Widgets in the windows only, Gui
# where something is drawn, a picture read or a colour given. Core is everyone's.
set(BRINDLE_QT_MODULES Gui Widgets Network DBus Test)
set(BRINDLE_QT_WIDGETS_USERS brindle_ui brindle ui_tests desktop_tests brindle-window-bench)
set(BRINDLE_QT_GUI_USERS ${BRINDLE_QT_WIDGETS_USERS} brindle_hit_list brindle_actions
    hit_list_tests actions_tests)

# The folder that holds QtCore/, QtGui/, ...: where a class header's module is looked up.
if(NOT BRINDLE_QT_INCLUDE_ROOT AND TARGET Qt6::Core)
  get_target_property(_qt_dirs Qt6::Core INTERFACE_INCLUDE_DIRECTORIES)
  foreach(_dir ${_qt_dirs})
    if(IS_DIRECTORY ${_dir}/QtCore)
      set(BRINDLE_QT_INCLUDE_ROOT ${_dir})
    endif()
  endforeach()
endif()

function(brindle_include_root target folder source_dir)
  set(_root ${CMAKE_BINARY_DIR}/include/${target})
  file(MAKE_DIRECTORY ${_root})
  file(CREATE_LINK ${source_dir} ${_root}/${folder} SYMBOLIC)
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${_root}>)
endfunction()

# Reads the include lines of files: the folders of ours they name (out_folders) and the Qt
# modules beyond Core whose headers they name (out_modules).
function(_brindle_included out_folders out_modules)
  set(_folders)
  set(_modules)
  foreach(_file ${ARGN})
    file(STRINGS ${_file} _lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(_line ${_lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]*)[>\"].*" "\\1;\\2" _parts "${_line}")
      list(GET _parts 0 _quote)
      list(GET _parts 1 _path)
      if(_path MATCHES "^([a-z_]+)/")
        # A quoted path is always ours; an angle-bracket one when it names a folder of ours
        # (<sys/stat.h> is not).
        if(_quote STREQUAL "\"" OR CMAKE_MATCH_1 IN_LIST BRINDLE_FOLDERS)
          list(APPEND _folders ${CMAKE_MATCH_1})
        endif()
      elseif(_path MATCHES "^Qt([A-Za-z]+)(/|$)")
        if(CMAKE_MATCH_1 IN_LIST BRINDLE_QT_MODULES)
          list(APPEND _modules ${CMAKE_MATCH_1})
        endif()
      elseif(_path MATCHES "^Q[A-Za-z0-9]+$" AND BRINDLE_QT_INCLUDE_ROOT)
        foreach(_module ${BRINDLE_QT_MODULES})
          if(EXISTS ${BRINDLE_QT_INCLUDE_ROOT}/Qt${_module}/${_path})
            list(APPEND _modules ${_module})
          endif()
        endforeach()
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES _folders)
  list(REMOVE_DUPLICATES _modules)
  set(${out_folders} ${_folders} PARENT_SCOPE)
  set(${out_modules} ${_modules} PARENT_SCOPE)
endfunction()

# Stops when name includes headers of a folder of ours that is not among allowed; why ends the
# message (FOLDER stands for the folder).
function(_brindle_check_folders name used allowed why)
  foreach(_folder ${used})
    if(NOT _folder IN_LIST allowed)
      string(REPLACE "FOLDER" ${_folder} _why "${why}")
      message(FATAL_ERROR "${name} includes headers of ${_folder}/${_why}")
    endif()
  endforeach()
endfunction()

# Stops when name includes headers of a Qt module that it does not link (linked), or of one that
# the table does not give it.
function(_brindle_check_qt name used linked)
  foreach(_module ${used})
    if(NOT _module IN_LIST linked)
      message(FATAL_ERROR "${name} includes Qt ${_module} headers without linking Qt6::${_module}")
    endif()
    if(_module STREQUAL "Widgets" AND NOT name IN_LIST BRINDLE_QT_WIDGETS_USERS)
      message(FATAL_ERROR "${name} uses Qt Widgets, which only the windows may use")
    endif()
    if(_module STREQUAL "Gui" AND NOT name IN_LIST BRINDLE_QT_GUI_USERS)
      message(FATAL_ERROR "${name} uses Qt Gui, which only code that draws may use")
    endif()
  endforeach()
endfunction()

# The rules of brindle_check_includes over a list of files: name includes exactly the folders
# and the Qt modules that deps give it.
function(brindle_check_files name folder files)
  set(_headers ${files})
  list(FILTER _headers INCLUDE REGEX "\\.h$")
  _brindle_included(_all _modules ${files})
  _brindle_included(_from_headers _unused ${_headers})
  list(REMOVE_ITEM _all ${folder})

  set(_dep_folders)
  set(_dep_modules)
  set(_public)
  foreach(_dep ${ARGN})
    if(_dep MATCHES "^brindle_(.+)$")
      set(_dep_folder ${CMAKE_MATCH_1})
      list(APPEND _dep_folders ${_dep_folder})
      if(NOT _dep_folder IN_LIST _all)
        message(FATAL_ERROR "${name} links ${_dep} but includes none of its headers")
      endif()
      if(_dep_folder IN_LIST _from_headers)
        list(APPEND _public ${_dep})
      endif()
    elseif(_dep MATCHES "^Qt6::(.+)$" AND CMAKE_MATCH_1 IN_LIST BRINDLE_QT_MODULES)
      list(APPEND _dep_modules ${CMAKE_MATCH_1})
      if(NOT CMAKE_MATCH_1 IN_LIST _modules)
        message(FATAL_ERROR "${name} links ${_dep} but includes none of its headers")
      endif()
    endif()
  endforeach()
  _brindle_check_folders(${name} "${_all}" "${_dep_folders}" " without linking brindle_FOLDER")
  _brindle_check_qt(${name} "${_modules}" "${_dep_modules}")
  set(_brindle_public ${_public} PARENT_SCOPE)
endfunction()

# The rules of brindle_check_test_includes over a list of files: name includes only the folders
# given (and its own) and only the Qt modules given, within the table.
function(brindle_check_files_within name folder files folders modules)
  _brindle_included(_all _modules ${files})
  list(REMOVE_ITEM _all ${folder} support)
  _brindle_check_folders(${name} "${_all}" "${folders}" ", which none of its libraries links")
  _brindle_check_qt(${name} "${_modules}" "${modules}")
endfunction()

function(brindle_check_includes target folder)
  get_target_property(_sources ${target} SOURCES)
  brindle_check_files(${target} ${folder} "${_sources}" ${ARGN})
  set(_brindle_public ${_brindle_public} PARENT_SCOPE)
endfunction()

# The folders and the Qt modules that libs give, through everything they link.
function(_brindle_reach out_folders out_modules)
  set(_folders)
  set(_modules)
  set(_todo ${ARGN})
  set(_seen)
  while(_todo)
    list(POP_FRONT _todo _lib)
    if(_lib IN_LIST _seen)
      continue()
    endif()
    list(APPEND _seen ${_lib})
    if(_lib MATCHES "^brindle_(.+)$")
      list(APPEND _folders ${CMAKE_MATCH_1})
    elseif(_lib MATCHES "^Qt6::(.+)$")
      list(APPEND _modules ${CMAKE_MATCH_1})
    endif()
    if(TARGET ${_lib} AND _lib MATCHES "^brindle")
      get_target_property(_links ${_lib} LINK_LIBRARIES)
      if(_links)
        list(APPEND _todo ${_links})
      endif()
    endif()
  endwhile()
  set(${out_folders} ${_folders} PARENT_SCOPE)
  set(${out_modules} ${_modules} PARENT_SCOPE)
endfunction()

function(brindle_check_test_includes target folder)
  get_target_property(_sources ${target} SOURCES)
  _brindle_reach(_folders _modules ${ARGN})
  brindle_check_files_within(${target} ${folder} "${_sources}" "${_folders}" "${_modules}")
endfunction()
