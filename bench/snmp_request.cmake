# Single SNMP requests through the manager (v1, v3 authPriv) against snmpd in a network namespace,
# beside net-snmp's snmpget doing the same requests in the same run.
add_executable(snmp_request snmp_request.cpp)
zr_warnings(snmp_request)
target_link_libraries(snmp_request PRIVATE zr_snmp zr_test_netns zr_test_snmp_peers)
