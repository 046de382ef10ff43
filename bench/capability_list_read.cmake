# A 10,000-item capability list through XMLSCNLST_Open and XMLSCNLST_Read, beside libxml2's own
# parse and XSD validation of the same file in the same run.
add_executable(capability_list_read capability_list_read.cpp)
zr_warnings(capability_list_read)
target_include_directories(capability_list_read PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(capability_list_read PRIVATE acqpanel zrplatform PkgConfig::ZR_BENCH_XML)
target_compile_definitions(capability_list_read PRIVATE
  ZR_CAPABILITY_XSD="${CMAKE_SOURCE_DIR}/scanui/profiles/tests/fixtures/capability_list.xsd")
