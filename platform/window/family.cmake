# The transport's welcome step holds only in a build with tests (see welcome_step.h): a release build
# has no way to stop the transport thread. Only the step's own source sees the switch.
if(ZR_BUILD_TESTS)
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/welcome_step_linux.cpp PROPERTIES COMPILE_DEFINITIONS
                              ZR_WELCOME_STEPS)
endif()
