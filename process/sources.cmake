# The core's sources, relative to process/: the library here and the fuzz
# build (fuzz/CMakeLists.txt) both compile this list. Only the file layer
# (filelayer/) differs between systems, one file for each; what the Windows
# layer decides without asking Windows (its paths, its errors, a file's id,
# the VirtualStore copy's place) is pure and built everywhere, so that its
# tables run on Linux too.
set(tln_process_files
  fieldmap.h
  numbers.h numbers.cpp
  hexconv.h hexconv.cpp
  controls.h
  fieldlimit.h fieldlimit.cpp
  statebytes.h
  outcome.h outcome.cpp
  filelayer/filelayer.h filelayer/common.h filelayer/common.cpp
  filelayer/winpath.h filelayer/winpath.cpp
  filelayer/winerrors.h filelayer/winerrors.cpp
  filelayer/winfileid.h filelayer/winfileid.cpp
  filelayer/virtualstore.h filelayer/virtualstore.cpp
  statefile.h statefile.cpp
)
if(WIN32)
  list(APPEND tln_process_files filelayer/windows.cpp)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  list(APPEND tln_process_files filelayer/linux.cpp)
else()
  message(FATAL_ERROR "The file layer is written for Linux and Windows; ${CMAKE_SYSTEM_NAME} has none yet.")
endif()
