# Precompiled headers: parsing Qt's and GoogleTest's headers is most of the build's time, so they
# are compiled once per build tree and reused by every program and library.
#
# brindle_precompile_all() gives every C++ target of the project one of two headers:
# the test programs (what links brindle_test_support) the test header, built on the test
# helpers; everything else the common one, built on brindle_platform, the lowest library. Both
# hold only what every user may include (Qt Core, the C++ and POSIX headers, GoogleTest), so
# that they cannot widen what the layer check allows; and a reused header must have been built
# with the flags of its users, which GCC checks (-Winvalid-pch, an error with -Werror).
#
# BRINDLE_PRECOMPILE (ON) turns them off, to see that each source includes what it uses.

option(BRINDLE_PRECOMPILE "Precompile the common headers of Qt Core, the C++ library and GoogleTest" ON)

set(BRINDLE_PCH_COMMON
  <algorithm> <atomic> <chrono> <cstddef> <cstdint> <cstring> <functional> <memory> <mutex>
  <optional> <string> <string_view> <thread> <vector>
  <QByteArray> <QDir> <QFile> <QFileInfo> <QObject> <QString> <QStringList> <QTimer>)
set(BRINDLE_PCH_TESTS ${BRINDLE_PCH_COMMON} <random> <gtest/gtest.h> <gmock/gmock.h> <QTemporaryDir>)

# The CXX targets defined in folder and the folders below it.
function(_brindle_targets_in out folder)
  get_property(_targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(_subdirs DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
  foreach(_sub ${_subdirs})
    _brindle_targets_in(_more ${_sub})
    list(APPEND _targets ${_more})
  endforeach()
  set(${out} ${_targets} PARENT_SCOPE)
endfunction()

function(brindle_precompile_all)
  if(NOT BRINDLE_PRECOMPILE)
    return()
  endif()
  target_precompile_headers(brindle_platform PRIVATE ${BRINDLE_PCH_COMMON})
  if(TARGET brindle_test_support)
    target_precompile_headers(brindle_test_support PRIVATE ${BRINDLE_PCH_TESTS})
  endif()
  _brindle_targets_in(_targets ${CMAKE_SOURCE_DIR})
  foreach(_target ${_targets})
    get_target_property(_type ${_target} TYPE)
    if(NOT _type MATCHES "^(EXECUTABLE|STATIC_LIBRARY)$" OR _target MATCHES "^(brindle_platform|brindle_test_support)$")
      continue()
    endif()
    get_target_property(_links ${_target} LINK_LIBRARIES)
    if(brindle_test_support IN_LIST _links)
      target_precompile_headers(${_target} REUSE_FROM brindle_test_support)
    else()
      target_precompile_headers(${_target} REUSE_FROM brindle_platform)
    endif()
  endforeach()
endfunction()
