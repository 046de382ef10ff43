# Shared build helpers: warnings for our own code, sanitizers, the machine-root layout of the
# deliverables, tests and export checks.

set(ZR_WARNINGS -Wall -Wextra)

# Debug sections compressed: the sanitizer build of every library and test with full debug info
# otherwise needs several gigabytes of disk.
add_compile_options(-gz)
add_link_options(-gz)

if(ZR_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(ZR_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Our own code: warnings on. Generated code is compiled without them.
function(zr_warnings target)
  target_compile_options(${target} PRIVATE ${ZR_WARNINGS})
endfunction()

# zr_shared_library(<name> SOURCES ... [EXPORTS <file>])
# A deliverable or stand-in library. EXPORTS names a file with one exported symbol per line;
# a test then checks that `nm -D --defined-only` shows exactly those.
function(zr_shared_library name)
  cmake_parse_arguments(ARG "" "EXPORTS" "SOURCES" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  zr_warnings(${name})
  if(ARG_EXPORTS AND ZR_BUILD_TESTS)
    zr_check_exports(${name} ${ARG_EXPORTS})
  endif()
endfunction()

function(zr_check_exports target expected)
  add_test(NAME ${target}.ExportsExactlyTheMarkedNames
           COMMAND ${CMAKE_COMMAND} -DLIB=$<TARGET_FILE:${target}> -DEXPECTED=${expected}
                   -P ${CMAKE_SOURCE_DIR}/cmake/CheckExports.cmake)
endfunction()

# zr_test(<name> SOURCES ... LIBS ...)
# A GoogleTest executable; each TEST becomes one CTest entry.
function(zr_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT ZR_BUILD_TESTS)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  zr_warnings(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST)
endfunction()

# zr_fuzz_target(<name> SOURCES ... LIBS ... [CORPUS <dir>])
# A fuzz target defining LLVMFuzzerTestOneInput. The fuzz preset links it with libFuzzer; the dev
# build links a small driver that replays the seed corpus and then a bounded run of mutated inputs,
# as a CTest entry, so every target runs in CI for a bounded time under the sanitizers.
function(zr_fuzz_target name)
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(ZR_FUZZ)
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  elseif(ZR_BUILD_TESTS)
    add_executable(${name} ${ARG_SOURCES} ${CMAKE_SOURCE_DIR}/fuzz/driver/replay_main.cpp)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    set(corpus ${ARG_CORPUS})
    if(NOT corpus)
      set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
    endif()
    add_test(NAME fuzz.${name} COMMAND ${name} --seconds=10 --runs=20000 ${corpus})
  endif()
endfunction()
