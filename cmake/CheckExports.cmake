# Compares the dynamic symbols a library defines with the list it is meant to export.
execute_process(COMMAND nm -D --defined-only ${LIB} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()
string(REPLACE "\n" ";" lines "${out}")
set(actual "")
foreach(line IN LISTS lines)
  # "<address> <type> <name>"; text, data and bss symbols only (not the linker's own markers).
  if(line MATCHES "^[0-9a-fA-F]+ [TDBRVWi] ([^ ]+)$")
    set(sym "${CMAKE_MATCH_1}")
    string(REGEX REPLACE "@.*$" "" sym "${sym}")
    # Also left out: what the instrumentation of a sanitizer or fuzzer build adds, the bounds of the
    # coverage sections and the type information of function types that clang's function check
    # compares at indirect calls.
    if(NOT sym MATCHES "^(_init|_fini|_edata|_end|__bss_start)$" AND NOT sym MATCHES "^__(asan|ubsan|sanitizer|lsan)_"
       AND NOT sym MATCHES "^__(start|stop)___sancov_" AND NOT sym MATCHES "^_ZT[IS]F.*E$")
      list(APPEND actual "${sym}")
    endif()
  endif()
endforeach()
file(STRINGS ${EXPECTED} expected REGEX "^[^#]")
list(REMOVE_DUPLICATES actual)
list(SORT actual)
list(SORT expected)
if(NOT actual STREQUAL expected)
  set(extra ${actual})
  list(REMOVE_ITEM extra ${expected})
  set(missing ${expected})
  list(REMOVE_ITEM missing ${actual})
  message(FATAL_ERROR "exports of ${LIB} differ\n  not expected: ${extra}\n  missing: ${missing}")
endif()
