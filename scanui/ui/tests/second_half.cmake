# Tests of the settings pages, binders, profiles and preview.
find_package(PNG REQUIRED)
add_library(acqpanel_ui_test_support STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ui_test_support.cpp
  ${CMAKE_SOURCE_DIR}/scanui/profiles/profile_store_exports.cpp
  ${CMAKE_SOURCE_DIR}/scanui/profiles/restriction_check_exports.cpp
)
zr_warnings(acqpanel_ui_test_support)
target_link_libraries(acqpanel_ui_test_support PUBLIC acqpanel_ui_pages zr_test_machine_root zrplatform GTest::gtest)
target_compile_definitions(acqpanel_ui_test_support PRIVATE
  ZR_SCANCONFIGLIST_XSD="${CMAKE_SOURCE_DIR}/scanui/profiles/schemas/SCANCONFIGLIST.xsd")

zr_test(acqpanel_ui_model_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/preview_image_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/preview_view_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/profile_list_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/profile_model_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/setting_labels_test.cpp
  LIBS acqpanel_ui_test_support PNG::PNG zr_test_run_program)

zr_test(acqpanel_ui_binder_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/binder_pages.cpp
    ${CMAKE_CURRENT_LIST_DIR}/binder_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/settings_pages_test.cpp
  LIBS acqpanel_ui_test_support)

zr_test(acqpanel_ui_preview_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/preview_window_test.cpp
  LIBS acqpanel_ui_test_support PNG::PNG)
if(TARGET acqpanel_ui_preview_tests)
  # Pictures the tests draw, to be looked at.
  target_compile_definitions(acqpanel_ui_preview_tests PRIVATE ZR_UI_PICTURES="${CMAKE_BINARY_DIR}/pictures")
endif()
