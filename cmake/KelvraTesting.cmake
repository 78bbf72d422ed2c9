# kelvra_add_test_dir(LABEL <label> LIBS <libs...> [TIMEOUT <s>] [DEPENDS <targets...>]
#                     [RESOURCE_LOCK <name> [LOCKED <file names...>]])
# Every *_test.cpp in the calling folder becomes its own test executable whose GoogleTest cases
# are registered with CTest under the given label. One executable per file keeps a failing or
# hanging file from taking its neighbours down and lets new tests arrive without editing CMake.
# Tests that share a RESOURCE_LOCK never run at the same time (the stand-in core binds the fixed
# loopback ports 20806 and 20808 of the configurations it is given: kelvra_core_ports). With
# LOCKED, only the named files (without .cpp) take the lock; without it, every file does.
# The lock is also taken machine-wide (flock on a file in /tmp, around each test process), so that
# test runs of several checkouts on one machine never bind those ports at the same time.
function(kelvra_add_test_dir)
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT;RESOURCE_LOCK" "LIBS;DEPENDS;LOCKED" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(src IN LISTS sources)
    get_filename_component(name ${src} NAME_WE)
    set(target ${ARG_LABEL}_${name})
    add_executable(${target} ${src})
    target_link_libraries(${target} PRIVATE ${ARG_LIBS})
    if(ARG_DEPENDS)
      add_dependencies(${target} ${ARG_DEPENDS})
    endif()
    set(lock)
    if(ARG_RESOURCE_LOCK AND (NOT ARG_LOCKED OR name IN_LIST ARG_LOCKED))
      set(lock RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
      set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR
                   flock /tmp/${ARG_RESOURCE_LOCK}.lock)
    endif()
    gtest_discover_tests(${target}
      PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT} ${lock}
      DISCOVERY_TIMEOUT 60
      DISCOVERY_MODE PRE_TEST)
  endforeach()
endfunction()
