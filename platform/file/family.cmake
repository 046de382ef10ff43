# The guard's, the opener's and the whole-file writer's hold points exist only in a build with tests:
# a release build has no way to stop a file road half-way, whatever its environment says. Only the
# steps' own sources see the switch, so turning it on rebuilds nothing else.
if(ZR_BUILD_TESTS)
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/guard_steps_linux.cpp
                              ${CMAKE_CURRENT_LIST_DIR}/whole_file_linux.cpp PROPERTIES COMPILE_DEFINITIONS
                              ZR_GUARD_STEPS)
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/opener_step_linux.cpp PROPERTIES COMPILE_DEFINITIONS
                              ZR_OPENER_STEPS)
endif()
