# Tests of the settings pages, binders, profiles and preview.
find_package(PNG REQUIRED)
# The store's exports, which libacqpanel.so carries, linked into each test whole.
add_library(acqpanel_ui_store_exports OBJECT
  ${CMAKE_SOURCE_DIR}/scanui/profiles/profile_store_exports.cpp
  ${CMAKE_SOURCE_DIR}/scanui/profiles/restriction_check_exports.cpp
)
target_link_libraries(acqpanel_ui_store_exports PRIVATE acqpanel_profiles)
add_library(acqpanel_ui_test_support STATIC ${CMAKE_CURRENT_LIST_DIR}/ui_test_support.cpp)
target_sources(acqpanel_ui_test_support INTERFACE $<TARGET_OBJECTS:acqpanel_ui_store_exports>)
zr_warnings(acqpanel_ui_test_support)
target_link_libraries(acqpanel_ui_test_support PUBLIC acqpanel_ui_pages zr_test_machine_root zrplatform GTest::gtest)
target_compile_definitions(acqpanel_ui_test_support PRIVATE
  ZR_SCANCONFIGLIST_XSD="${CMAKE_SOURCE_DIR}/scanui/profiles/schemas/SCANCONFIGLIST.xsd")

zr_test(acqpanel_ui_model_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/preview_drawing_test.cpp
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

zr_test(acqpanel_ui_profiles_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/main_stand_in.cpp
    ${CMAKE_CURRENT_LIST_DIR}/profiles_window_test.cpp
  LIBS acqpanel_ui_test_support zr_test_ui PNG::PNG)
if(TARGET acqpanel_ui_profiles_tests)
  target_compile_definitions(acqpanel_ui_profiles_tests PRIVATE ZR_UI_PICTURES="${CMAKE_BINARY_DIR}/pictures")
endif()

# A preview scanned from the simulated device through twainhost and the bridge, framed, turned and
# scanned: the interface in this process, the host's scan and the device in processes of their own.
find_program(ZR_CJPEG_PROGRAM cjpeg REQUIRED)
zr_test(acqpanel_ui_preview_scan_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/preview_scan_test.cpp
  LIBS acqpanel_ui_host_fixture zr_test_run_program)
if(TARGET acqpanel_ui_preview_scan_tests)
  target_compile_definitions(acqpanel_ui_preview_scan_tests PRIVATE
    ZR_CJPEG="${ZR_CJPEG_PROGRAM}"
    ZR_DEVICESIM="$<TARGET_FILE:devicesim>"
    ZR_TWAIN_HOST="$<TARGET_FILE:twainhost>"
    ZR_ACQBRIDGE_LIBRARY="$<TARGET_FILE:acqbridge>"
    ZR_NETACQUIRE_LIBRARY="$<TARGET_FILE:netacquire>"
    ZR_SOAP_GLUE_LIBRARY="$<TARGET_FILE:zr_soap_glue>")
  add_dependencies(acqpanel_ui_preview_scan_tests devicesim twainhost acqbridge netacquire zr_soap_glue)
endif()
