set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ORB_MINGW_HOST x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
