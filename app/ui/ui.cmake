# The application's own Qt Quick layer: QML types written in C++ (registered into the module
# Kelvra by the type registrar, which includes their headers by bare name) and the assets.
target_include_directories(kelvra-vpn PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/ui)
# The session bus tells whether the desktop has a tray to offer.
find_package(Qt6 REQUIRED COMPONENTS DBus)
target_link_libraries(kelvra-vpn PRIVATE Qt6::DBus)

# Assets of the application that are not source text: the type families (collected by
# tools/fetch_fonts.sh into .cache/fonts, embedded when present, else the system's fonts stand
# in) and the sounds and grain texture, which small programs under tools/ generate at build
# time so that the repository holds their recipe rather than opaque binaries.

set(KELVRA_FONT_DIR ${PROJECT_SOURCE_DIR}/.cache/fonts)
file(GLOB KELVRA_FONT_FILES CONFIGURE_DEPENDS ${KELVRA_FONT_DIR}/*.ttf ${KELVRA_FONT_DIR}/*.otf)
if(KELVRA_FONT_FILES)
  foreach(f IN LISTS KELVRA_FONT_FILES)
    get_filename_component(name ${f} NAME)
    set_source_files_properties(${f} PROPERTIES QT_RESOURCE_ALIAS ${name})
  endforeach()
  qt_add_resources(kelvra-vpn kelvra_fonts PREFIX /fonts FILES ${KELVRA_FONT_FILES})
else()
  message(STATUS "Kelvra: no bundled fonts in ${KELVRA_FONT_DIR} (run tools/fetch_fonts.sh); system fonts stand in")
endif()

# Generated at build time from the recipes in tools/.
set(KELVRA_GEN_DIR ${CMAKE_CURRENT_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${KELVRA_GEN_DIR}/sounds ${KELVRA_GEN_DIR}/textures)
add_executable(kelvra_gen_sounds ${PROJECT_SOURCE_DIR}/tools/gen_sounds/gen_sounds.cpp)
add_executable(kelvra_gen_grain ${PROJECT_SOURCE_DIR}/tools/gen_grain/gen_grain.cpp)
target_link_libraries(kelvra_gen_grain PRIVATE Qt6::Gui)
set(KELVRA_SOUNDS tick handshake connected disconnected error)
set(KELVRA_SOUND_FILES)
foreach(s IN LISTS KELVRA_SOUNDS)
  list(APPEND KELVRA_SOUND_FILES ${KELVRA_GEN_DIR}/sounds/${s}.wav)
endforeach()
add_custom_command(OUTPUT ${KELVRA_SOUND_FILES}
  COMMAND kelvra_gen_sounds ${KELVRA_GEN_DIR}/sounds
  DEPENDS kelvra_gen_sounds
  COMMENT "Generating the interface sounds")
add_custom_command(OUTPUT ${KELVRA_GEN_DIR}/textures/grain.png
  COMMAND kelvra_gen_grain ${KELVRA_GEN_DIR}/textures/grain.png
  DEPENDS kelvra_gen_grain
  COMMENT "Generating the grain texture")
qt_add_resources(kelvra-vpn kelvra_generated PREFIX / BASE ${KELVRA_GEN_DIR}
  FILES ${KELVRA_SOUND_FILES} ${KELVRA_GEN_DIR}/textures/grain.png)
