# The pinned sing-box release (tools/sing-box.pin): its version and tags for the tests, and the
# core that tools/fetch_singbox built, linked next to the application and kelvractl, where both
# look for it. A build folder made after fetch_singbox ran gets it here; fetch_singbox itself
# updates the build folders that already exist.
file(STRINGS ${CMAKE_SOURCE_DIR}/tools/sing-box.pin _pin REGEX "^SINGBOX_[A-Z_]+=")
foreach(line IN LISTS _pin)
  string(REGEX MATCH "^([A-Z_]+)=(.*)$" _ ${line})
  set(KELVRA_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
endforeach()
set(KELVRA_CORE_SOURCE ${CMAKE_SOURCE_DIR}/build-core/sing-box CACHE FILEPATH
    "The sing-box binary that tools/fetch_singbox builds")
# Where the tests find the real core: next to the built programs.
set(KELVRA_REAL_CORE ${CMAKE_BINARY_DIR}/app/sing-box)

if(KELVRA_BUILD_QT)
  add_custom_target(kelvra_core_bundle ALL
    COMMAND ${CMAKE_COMMAND} -DSRC=${KELVRA_CORE_SOURCE}
            "-DDESTS=${CMAKE_BINARY_DIR}/app/sing-box;${CMAKE_BINARY_DIR}/cli/sing-box"
            -P ${CMAKE_SOURCE_DIR}/cmake/place_core.cmake
    COMMENT "Placing the sing-box core next to the programs"
    VERBATIM)
endif()
