# Shared part of the two mingw-w64 toolchain files. ORB_MINGW_HOST is set by the caller.
set(CMAKE_SYSTEM_NAME Windows)
# The -posix compilers bring std::thread and std::mutex (winpthreads, linked statically).
set(CMAKE_C_COMPILER   ${ORB_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORB_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER  ${ORB_MINGW_HOST}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${ORB_MINGW_HOST})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Tests and tools run under Wine; CTest prefixes every command with this.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run)
