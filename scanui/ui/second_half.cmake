# The settings pages, binders, profiles and preview of the user interface, as a static library
# that libacqpanel.so takes in with the rest of the interface.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ICU_UC REQUIRED IMPORTED_TARGET icu-uc)
pkg_check_modules(UI_CAIRO REQUIRED IMPORTED_TARGET cairo)

set(ACQPANEL_UI_PAGES_DIR ${CMAKE_CURRENT_LIST_DIR})
add_library(acqpanel_ui_pages STATIC
  ${ACQPANEL_UI_PAGES_DIR}/details_pane.cpp
  ${ACQPANEL_UI_PAGES_DIR}/main_scan_parameter.cpp
  ${ACQPANEL_UI_PAGES_DIR}/preview_cursors.cpp
  ${ACQPANEL_UI_PAGES_DIR}/preview_drawing.cpp
  ${ACQPANEL_UI_PAGES_DIR}/preview_image.cpp
  ${ACQPANEL_UI_PAGES_DIR}/preview_view.cpp
  ${ACQPANEL_UI_PAGES_DIR}/preview_window.cpp
  ${ACQPANEL_UI_PAGES_DIR}/profile_base.cpp
  ${ACQPANEL_UI_PAGES_DIR}/profile_entry.cpp
  ${ACQPANEL_UI_PAGES_DIR}/profile_list.cpp
  ${ACQPANEL_UI_PAGES_DIR}/profile_paths.cpp
  ${ACQPANEL_UI_PAGES_DIR}/profile_scan_parameter.cpp
  ${ACQPANEL_UI_PAGES_DIR}/profiles_window.cpp
  ${ACQPANEL_UI_PAGES_DIR}/scan_parameter.cpp
  ${ACQPANEL_UI_PAGES_DIR}/second_half.cpp
  ${ACQPANEL_UI_PAGES_DIR}/setting_labels.cpp
  ${ACQPANEL_UI_PAGES_DIR}/settings_pages.cpp
  ${ACQPANEL_UI_PAGES_DIR}/summary_list.cpp
  ${ACQPANEL_UI_PAGES_DIR}/ui_controls.cpp
  ${ACQPANEL_UI_PAGES_DIR}/window_thread.cpp
)
zr_warnings(acqpanel_ui_pages)
target_include_directories(acqpanel_ui_pages PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(acqpanel_ui_pages PUBLIC acqpanel_ui acqpanel_profiles zrplatform PRIVATE PkgConfig::ICU_UC PkgConfig::UI_CAIRO)


if(ZR_BUILD_TESTS)
  include(${ACQPANEL_UI_PAGES_DIR}/tests/second_half.cmake)
endif()
