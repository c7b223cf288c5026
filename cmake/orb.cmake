# orb_module(NAME [NAME...]): adds NAME.cpp of the current folder to the core, and
# beside it NAME_win32.cpp (Windows builds) or NAME_posix.cpp (native), where present.
function(orb_module)
  foreach(name ${ARGN})
    set(dir ${CMAKE_CURRENT_SOURCE_DIR})
    if(EXISTS ${dir}/${name}.cpp)
      target_sources(orbcore PRIVATE ${dir}/${name}.cpp)
    endif()
    if(WIN32)
      set(plat ${dir}/${name}_win32.cpp)
    else()
      set(plat ${dir}/${name}_posix.cpp)
    endif()
    if(EXISTS ${plat})
      target_sources(orbcore PRIVATE ${plat})
    endif()
  endforeach()
endfunction()

# orb_test_suite(NAME SOURCES...): one GoogleTest program per subsystem, run by
# CTest as one test (under Wine for the Windows builds).
function(orb_test_suite name)
  add_executable(orbtests_${name} ${ARGN})
  target_link_libraries(orbtests_${name} PRIVATE orbcore orbtestsupport)
  add_test(NAME ${name} COMMAND orbtests_${name})
  # The 32-bit Windows suites run through the i386 emulator where the kernel
  # cannot run them itself, several times slower than the others.
  if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(timeout 1800)
  else()
    set(timeout 900)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout})
  if(WIN32)
    # scripts/wine-run judges a Windows suite by its output and its exit code
    # together, and CTest takes wine-run's exit code: no pass pattern here,
    # as one would make CTest ignore the exit code (a program that crashes
    # after its summary would pass). wine-run ends its program a minute before
    # CTest would kill it, as a killed wine-run would leave a 32-bit program
    # running.
    math(EXPR own_limit "${timeout} - 60")
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "ORB_WINE_RUN_TIME_LIMIT=${own_limit}")
  endif()
endfunction()

# orb_subsystem(): every NAME.cpp of the current folder goes into the core,
# with NAME_win32.cpp on Windows or NAME_posix.cpp natively beside it; a file
# NAME_win32.cpp with no portable NAME.cpp (a Windows-only module) is added on
# Windows alone. Files named after EXCLUDE stay out (an executable's main).
function(orb_subsystem)
  cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
  file(GLOB all RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(ARG_EXCLUDE)
    list(REMOVE_ITEM all ${ARG_EXCLUDE})
  endif()
  foreach(f ${all})
    if(f MATCHES "_win32\\.cpp$")
      if(WIN32)
        target_sources(orbcore PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/${f})
      endif()
    elseif(f MATCHES "_posix\\.cpp$")
      if(NOT WIN32)
        target_sources(orbcore PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/${f})
      endif()
    else()
      target_sources(orbcore PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/${f})
    endif()
  endforeach()
endfunction()
