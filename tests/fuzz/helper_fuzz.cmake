# Fuzz targets of vpnkelvra-helper: one request line through the protocol handler, and the
# configuration readers (GuardSpec.parse, and the strict reader with the allowlist). The helper's sources
# are compiled again here with coverage instrumentation and the address/undefined sanitizers.
set(helper_fuzz_flags -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
add_library(helper_fuzz_lib STATIC ${KELVRA_HELPER_SOURCES})
target_include_directories(helper_fuzz_lib PUBLIC ${KELVRA_HELPER_INCLUDE})
target_compile_options(helper_fuzz_lib PUBLIC ${helper_fuzz_flags})
target_link_libraries(helper_fuzz_lib PUBLIC nlohmann_json::nlohmann_json Threads::Threads)
if(NOT APPLE)
  target_link_libraries(helper_fuzz_lib PUBLIC PkgConfig::SYSTEMD)
endif()

foreach(target helper_request_fuzz helper_guard_spec_fuzz helper_allowlist_fuzz)
  add_executable(${target} ${CMAKE_CURRENT_SOURCE_DIR}/${target}.cpp)
  target_link_libraries(${target} PRIVATE helper_fuzz_lib)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined)
endforeach()
