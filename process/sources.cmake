# The core's sources, relative to process/: the library here and the fuzz
# build (fuzz/CMakeLists.txt) both compile this list. Only the file layer
# differs between systems, one file for each; what the Windows layer decides
# without asking Windows (its paths, its errors, a file's id, the
# VirtualStore copy's place) is pure and built everywhere, so that its tables
# run on Linux too.
set(tln_process_files
  fieldmap.h
  numbers.h numbers.cpp
  hexconv.h hexconv.cpp
  controls.h
  fieldlimit.h fieldlimit.cpp
  statebytes.h
  outcome.h outcome.cpp
  filelayer.h filelayer_common.h filelayer_common.cpp
  filelayer_winpath.h filelayer_winpath.cpp
  filelayer_winerror.h filelayer_winerror.cpp
  filelayer_winfileid.h filelayer_winfileid.cpp
  filelayer_virtualstore.h filelayer_virtualstore.cpp
  statefile.h statefile.cpp
)
if(WIN32)
  list(APPEND tln_process_files filelayer_win.cpp)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  list(APPEND tln_process_files filelayer_linux.cpp)
else()
  message(FATAL_ERROR "The file layer is written for Linux and Windows; ${CMAKE_SYSTEM_NAME} has none yet.")
endif()
