# One probe of the layer check (cmake/BrindleLibrary.cmake): cmake -DPROBE=NAME -DWORK=DIR
# [-DBRINDLE_QT_INCLUDE_ROOT=DIR] -P probe.cmake writes a source file that breaks one rule, in one
# of the forms the check must see, and runs the check over it. Every probe but "clean" must stop
# with the check's message; tests/CMakeLists.txt names the message each one expects.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/BrindleLibrary.cmake)

set(_ran FALSE)
# probe(NAME TEXT CHECK ARGS...): when NAME is the probe asked for, writes TEXT as a source file
# and calls CHECK with ARGS, where SOURCE stands for that file.
function(probe name text)
  if(NOT name STREQUAL PROBE)
    return()
  endif()
  set(_file ${WORK}/${name}.cpp)
  file(WRITE ${_file} "${text}\nint probe() { return 0; }\n")
  list(TRANSFORM ARGN REPLACE "^SOURCE$" ${_file})
  list(POP_FRONT ARGN _check)
  cmake_language(CALL ${_check} ${ARGN})
  set(_ran TRUE PARENT_SCOPE)
endfunction()

set(_platform "#include \"platform/code_page.h\"\n")
# System and third-party headers with a slash, a Qt Core header and a linked folder: no stop.
probe(clean "#include <sys/stat.h>\n#include <gtest/gtest.h>\n#include <QString>\n${_platform}"
      brindle_check_files brindle_search search SOURCE brindle_platform)
probe(angle_brackets "${_platform}#include <core/app_state.h>"
      brindle_check_files brindle_search search SOURCE brindle_platform)
probe(indented "${_platform}#ifdef X\n  #include \"core/app_state.h\"\n#endif"
      brindle_check_files brindle_search search SOURCE brindle_platform)
probe(spaced "${_platform}#  include \"core/app_state.h\""
      brindle_check_files brindle_search search SOURCE brindle_platform)
probe(qt_module_prefix "#include <QtWidgets/QWidget>" brindle_check_files brindle_core core SOURCE)
probe(qt_class_header "#include <QImage>" brindle_check_files brindle_core core SOURCE)
probe(widgets_below_the_windows "#include <QWidget>"
      brindle_check_files brindle_core core SOURCE Qt6::Widgets)
probe(gui_in_the_search "#include <QColor>"
      brindle_check_files brindle_search search SOURCE Qt6::Gui)
# A test of the search that reaches the core through the test helpers.
probe(test_of_a_higher_layer "#include \"search/search_listing.h\"\n#include \"core/app_state.h\""
      brindle_check_files_within search_tests search SOURCE listing Test)

if(NOT _ran)
  message(FATAL_ERROR "no probe named ${PROBE}")
endif()
