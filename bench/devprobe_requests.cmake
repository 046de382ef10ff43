# Single SNMP requests through devprobe's exports (loaded with dlopen) beside the same requests
# through the manager directly, in the same run, against snmpd in a network namespace.
add_executable(devprobe_requests devprobe_requests.cpp)
zr_warnings(devprobe_requests)
target_link_libraries(devprobe_requests PRIVATE zr_snmp zr_test_netns zr_test_snmp_peers ${CMAKE_DL_LIBS})
target_compile_definitions(devprobe_requests PRIVATE DEVPROBE_LIBRARY="$<TARGET_FILE:devprobe>")
add_dependencies(devprobe_requests devprobe)
