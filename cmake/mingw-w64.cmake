# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (the POSIX
# threads flavour, which Qt's std::thread and std::mutex need).
#
# Used on its own for a program without Qt and to build Qt itself
# (scripts/build-qt-mingw, which also puts a copy beside that Qt), or
# chain-loaded by the toolchain file of a Qt built for MinGW (the `windows`
# preset does that through QT_CHAINLOAD_TOOLCHAIN_FILE), which then adds Qt's
# own search paths.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TLN_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TLN_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TLN_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TLN_MINGW_TRIPLET}-windres)

# Headers and libraries come from the MinGW tree (and Qt's, which Qt's
# toolchain file adds); programs such as moc and rcc from the build machine.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${TLN_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
