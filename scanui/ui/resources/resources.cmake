# The English resource bundle of the user interface, assembled in the build tree as
# Resource.res (the folder that stands for LANG\en\Resource.dll): texts and templates from the
# source tree, pictures drawn by draw_pictures, font 110 from the system's DejaVu Sans.
find_package(PkgConfig REQUIRED)
pkg_check_modules(UI_PICTURE_LIBS REQUIRED IMPORTED_TARGET cairo fontconfig)
add_executable(draw_pictures ${CMAKE_CURRENT_LIST_DIR}/draw_pictures.cpp)
zr_warnings(draw_pictures)
target_include_directories(draw_pictures PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(draw_pictures PRIVATE PkgConfig::UI_PICTURE_LIBS zrplatform)
# Run by the build on its own tree, never shipped: the host-path check leaves it out.
set_property(TARGET draw_pictures PROPERTY ZR_BUILD_TOOL ON)

set(UI_BUNDLE ${CMAKE_CURRENT_BINARY_DIR}/en/Resource.res)
set(UI_FONT_FILE /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf)
file(GLOB UI_TEMPLATES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/en/dialog/*.json)
add_custom_command(
  OUTPUT ${UI_BUNDLE}/stamp
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${UI_BUNDLE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${UI_BUNDLE}/dialog ${UI_BUNDLE}/font
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_LIST_DIR}/en/strings.txt ${UI_BUNDLE}/strings.txt
  COMMAND ${CMAKE_COMMAND} -E copy ${UI_TEMPLATES} ${UI_BUNDLE}/dialog/
  COMMAND ${CMAKE_COMMAND} -E copy ${UI_FONT_FILE} ${UI_BUNDLE}/font/110.ttf
  COMMAND draw_pictures ${UI_BUNDLE}
  COMMAND ${CMAKE_COMMAND} -E touch ${UI_BUNDLE}/stamp
  DEPENDS draw_pictures ${CMAKE_CURRENT_LIST_DIR}/en/strings.txt ${UI_TEMPLATES}
  COMMENT "Assembling the user interface's English resource bundle")
zr_bundle_target(acqpanel_ui_bundle ${UI_BUNDLE}/stamp)
set(ACQPANEL_UI_BUNDLE ${UI_BUNDLE} CACHE INTERNAL "The English resource bundle of acqpanel's user interface")
install(DIRECTORY ${UI_BUNDLE}/ DESTINATION Windows/TWAIN_64/ZDQTWAIN/LANG/en/Resource.res PATTERN stamp EXCLUDE)
