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
    set_tests_properties(${name} PROPERTIES TIMEOUT 1800)
  else()
    set_tests_properties(${name} PROPERTIES TIMEOUT 900)
  endif()
  if(WIN32)
    # Under Wine (and the i386 emulator) a program that dies part way can
    # still end with exit code 0: a suite passes only when GoogleTest printed
    # its closing summary with no failure in it.
    set_tests_properties(${name} PROPERTIES
      PASS_REGULAR_EXPRESSION "\\[  PASSED  \\] [0-9]+ tests?\\."
      FAIL_REGULAR_EXPRESSION "\\[  FAILED  \\]")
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
