# The debugger lines' hold point exists only in a build with tests (see test_hold.h): a release build
# never stops at a line, whatever its environment says.
if(ZR_BUILD_TESTS)
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/debug_output.cpp PROPERTIES COMPILE_DEFINITIONS
                              ZR_DEBUG_HOLDS)
endif()
