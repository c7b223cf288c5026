# Imported targets for the three libraries: orb_jpeg, orb_exif, orb_lodepng.
# Native builds use Debian's packages; Windows builds use what scripts/deps
# cross-built under build/deps/<host>/.
set(ORB_DEPS_PATHS ${CMAKE_SOURCE_DIR}/build/deps/paths.cmake)
if(EXISTS ${ORB_DEPS_PATHS})
  include(${ORB_DEPS_PATHS})
endif()

if(WIN32)
  if(NOT ORB_DEPS_DIR)
    message(FATAL_ERROR "Run scripts/deps first: ${ORB_DEPS_PATHS} is missing")
  endif()
  set(_root ${ORB_DEPS_DIR}/${ORB_MINGW_HOST})
  add_library(orb_jpeg STATIC IMPORTED GLOBAL)
  set_target_properties(orb_jpeg PROPERTIES
    IMPORTED_LOCATION ${_root}/libjpeg-turbo-${ORB_JPEG_VERSION}/lib/libjpeg.a
    INTERFACE_INCLUDE_DIRECTORIES ${_root}/libjpeg-turbo-${ORB_JPEG_VERSION}/include)
  add_library(orb_exif STATIC IMPORTED GLOBAL)
  set_target_properties(orb_exif PROPERTIES
    IMPORTED_LOCATION ${_root}/libexif-${ORB_EXIF_VERSION}/lib/libexif.a
    INTERFACE_INCLUDE_DIRECTORIES ${_root}/libexif-${ORB_EXIF_VERSION}/include)
  # LodePNG is compiled into the program from its one source file.
  add_library(orb_lodepng STATIC ${ORB_LODEPNG_DIR}/lodepng.cpp)
  target_include_directories(orb_lodepng SYSTEM PUBLIC ${ORB_LODEPNG_DIR})
else()
  find_package(JPEG REQUIRED)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(EXIF REQUIRED IMPORTED_TARGET libexif)
  add_library(orb_jpeg INTERFACE)
  target_link_libraries(orb_jpeg INTERFACE JPEG::JPEG)
  add_library(orb_exif INTERFACE)
  target_link_libraries(orb_exif INTERFACE PkgConfig::EXIF)
  find_path(LODEPNG_INCLUDE lodepng.h REQUIRED)
  find_library(LODEPNG_LIB lodepng REQUIRED)
  add_library(orb_lodepng INTERFACE)
  target_include_directories(orb_lodepng SYSTEM INTERFACE ${LODEPNG_INCLUDE})
  target_link_libraries(orb_lodepng INTERFACE ${LODEPNG_LIB})
endif()
