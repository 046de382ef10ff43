# The transport's test steps hold only in a build with tests (see welcome_step.h, events_step.h,
# closing_step.h and listening_step.h): a release build has no way to stop the transport thread or
# a listener's start, nor to change what peers may hold here (held_bounds.h) or the start time a
# process names itself by (start_time_for_tests.h). Only each step's own source sees its switch.
if(ZR_BUILD_TESTS)
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/welcome_step_linux.cpp PROPERTIES COMPILE_DEFINITIONS
                              ZR_WELCOME_STEPS)
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/events_step_linux.cpp PROPERTIES COMPILE_DEFINITIONS
                              ZR_EVENTS_STEPS)
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/closing_step_linux.cpp PROPERTIES COMPILE_DEFINITIONS
                              ZR_CLOSING_STEPS)
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/listening_step_linux.cpp PROPERTIES COMPILE_DEFINITIONS
                              ZR_LISTENING_STEPS)
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/held_bounds_linux.cpp PROPERTIES COMPILE_DEFINITIONS
                              ZR_HELD_BOUNDS_FOR_TESTS)
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/start_time_for_tests_linux.cpp PROPERTIES COMPILE_DEFINITIONS
                              ZR_START_TIME_FOR_TESTS)
endif()
