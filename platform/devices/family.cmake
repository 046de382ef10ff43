# The free device number's search has a hold point only in a build with tests (free_number_step.h):
# a release build has no way to stop it half-way. Only the step's own source sees the switch.
if(ZR_BUILD_TESTS)
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/free_number_step_linux.cpp PROPERTIES COMPILE_DEFINITIONS
                              ZR_FREE_NUMBER_STEPS)
endif()
