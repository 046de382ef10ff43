# Shared build helpers: warnings for our own code, sanitizers, the machine-root layout of the
# deliverables, tests and export checks.

set(ZR_WARNINGS -Wall -Wextra)

# Debug sections compressed: the sanitizer build of every library and test with full debug info
# otherwise needs several gigabytes of disk.
add_compile_options(-gz)
add_link_options(-gz)

# A check build for a second compiler: its objects read and check every source without writing
# anything, but for the tests' precompiled header (g++ reads gtest's headers from it in a third less
# time), and nothing is linked. No program it makes is run, so it makes no bundle: the
# pictures in them are only read by the programs and tests, which a check build never runs.
# Each source is read on its own, as the other builds compile it: a source that leans on a header
# another source includes fails here, where read in a batch with that source it would pass.
option(ZR_SYNTAX_ONLY "Check every source without writing objects or linking" OFF)

if(ZR_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # Programs of the sanitized build are linked at a fixed address. A position-independent program has
  # every pointer in the sanitizers' per-check data relocated, a page written at a time, each time it
  # starts, and the tests start thousands of programs.
  add_link_options("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>")
endif()

# clang's builds link their programs with gold: the sanitized programs with their debug information
# link in half the time the default linker takes, and the tests link hundreds of them. gold reads
# archives in order as the default linker does, so a program takes the same members from them.
# Their shared libraries are linked by GNU ld (bfd) with packed relative relocations where it has
# them: the sanitizers' data puts hundreds of thousands of pointers in the larger libraries, and
# every program that loads one relocates them all as it starts; packed, the platform library's take
# about a hundred kilobytes of table instead of nine megabytes. gold cannot pack them. The packed
# form needs glibc 2.36 or later to load.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=gold ZR_HAVE_GOLD)
  check_linker_flag(CXX "-fuse-ld=bfd;-Wl,-z,pack-relative-relocs" ZR_HAVE_PACKED_RELOCATIONS)
  set(zr_is_program "$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>")
  if(ZR_HAVE_PACKED_RELOCATIONS)
    add_link_options("$<$<NOT:${zr_is_program}>:-fuse-ld=bfd;-Wl,-z,pack-relative-relocs>")
    if(ZR_HAVE_GOLD)
      add_link_options("$<${zr_is_program}:-fuse-ld=gold>")
    endif()
  elseif(ZR_HAVE_GOLD)
    add_link_options(-fuse-ld=gold)
  endif()
endif()

if(ZR_FUZZ AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "ZR_FUZZ needs clang (libFuzzer)")
endif()

# clang links its sanitizer runtime into programs only: a shared library's references to it stay
# open until a program loads the library, so such a library cannot be linked with --no-undefined.
set(ZR_SANITIZER_RUNTIME_IN_PROGRAMS OFF)
if(ZR_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(ZR_SANITIZER_RUNTIME_IN_PROGRAMS ON)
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

# zr_test_pch()
# The GoogleTest header precompiled once, in a program of its own, for every zr_test program: the
# tests share the build's compile options, and a program's position-independence (-fPIE) is part
# of what a precompiled header must match.
function(zr_test_pch)
  set(source ${CMAKE_BINARY_DIR}/zr_test_pch.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// Owner of the tests' precompiled GoogleTest header.\n")
  add_executable(zr_test_pch ${source})
  target_link_libraries(zr_test_pch PRIVATE GTest::gtest GTest::gtest_main)
  target_precompile_headers(zr_test_pch PRIVATE <gtest/gtest.h>)
endfunction()

# zr_test(<name> SOURCES ... LIBS ... [DEFINITIONS ...] [DEPENDS <target> ...]
#         [PROPERTIES <CTest property> <value> ...])
# A GoogleTest executable; each TEST becomes one CTest entry, with the properties given. DEFINITIONS
# are the program's compile definitions, DEPENDS the programs it starts. Everything a test needs is
# said here: with ZR_BUILD_TESTS off there is no target, and no call after this one may name it.
function(zr_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;DEFINITIONS;DEPENDS;PROPERTIES" ${ARGN})
  if(NOT ZR_BUILD_TESTS)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  zr_warnings(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(ARG_DEFINITIONS)
    target_compile_definitions(${name} PRIVATE ${ARG_DEFINITIONS})
  endif()
  if(ARG_DEPENDS)
    add_dependencies(${name} ${ARG_DEPENDS})
  endif()
  target_precompile_headers(${name} REUSE_FROM zr_test_pch)
  # C sources of a test (checks of the C interface) never see the C++ header.
  foreach(source IN LISTS ARG_SOURCES)
    if(source MATCHES "\\.c$")
      set_source_files_properties(${source} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
  # The tests are listed as each program is built, beside the rest of the build, rather than one
  # program after another when CTest starts.
  if(ARG_PROPERTIES)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 DISCOVERY_MODE POST_BUILD PROPERTIES ${ARG_PROPERTIES})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 DISCOVERY_MODE POST_BUILD)
  endif()
endfunction()

# zr_fuzz_coverage(<target>)
# libFuzzer's coverage instrumentation for a target and every library of ours it links, in a fuzz
# build (ZR_FUZZ without the tests). A build with tests links its libFuzzer programs only to show
# that each links: its libraries are the tests' too, and every program that loads an instrumented
# library pays for the coverage tables at each start (a relocated pointer per branch) while nothing
# reads them, so it goes without.
function(zr_fuzz_coverage target)
  if(NOT ZR_FUZZ OR ZR_BUILD_TESTS)
    return()
  endif()
  if(TARGET ${target})
    get_target_property(aliased ${target} ALIASED_TARGET)
    if(aliased)
      set(target ${aliased})
    endif()
  endif()
  if(NOT TARGET ${target})
    return()
  endif()
  get_target_property(imported ${target} IMPORTED)
  get_target_property(done ${target} ZR_FUZZ_COVERAGE)
  if(imported OR done)
    return()
  endif()
  set_property(TARGET ${target} PROPERTY ZR_FUZZ_COVERAGE ON)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(libs ${target} INTERFACE_LINK_LIBRARIES)
  else()
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
    get_target_property(libs ${target} LINK_LIBRARIES)
  endif()
  foreach(lib IN LISTS libs)
    zr_fuzz_coverage(${lib})
  endforeach()
endfunction()

# zr_fuzz_target(<name> SOURCES ... LIBS ... [DEFINITIONS ...] [CORPUS <dir>])
# A fuzz target defining LLVMFuzzerTestOneInput, compiled once. With ZR_FUZZ it is linked with
# libFuzzer: as <name>, or as <name>_libfuzzer when the tests are built too. With the tests it is
# linked with a small driver that replays the seed corpus and then a bounded run of mutated inputs,
# as <name> and a CTest entry, so every target runs in CI for a bounded time under the sanitizers.
# Every libFuzzer program joins the target zr_fuzz_targets.
function(zr_fuzz_target name)
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;LIBS;DEFINITIONS" ${ARGN})
  if(NOT ZR_FUZZ AND NOT ZR_BUILD_TESTS)
    return()
  endif()
  add_library(${name}_input OBJECT ${ARG_SOURCES})
  target_link_libraries(${name}_input PUBLIC ${ARG_LIBS})
  target_compile_definitions(${name}_input PRIVATE ${ARG_DEFINITIONS})
  if(ZR_FUZZ)
    zr_fuzz_coverage(${name}_input)
    set(fuzzer ${name})
    if(ZR_BUILD_TESTS)
      set(fuzzer ${name}_libfuzzer)
    endif()
    add_executable(${fuzzer})
    target_link_libraries(${fuzzer} PRIVATE ${name}_input)
    target_link_options(${fuzzer} PRIVATE -fsanitize=fuzzer)
    if(NOT TARGET zr_fuzz_targets)
      add_custom_target(zr_fuzz_targets)
    endif()
    add_dependencies(zr_fuzz_targets ${fuzzer})
  endif()
  if(ZR_BUILD_TESTS)
    # The replay driver is the same for every target: compiled once.
    if(NOT TARGET zr_fuzz_replay_main)
      add_library(zr_fuzz_replay_main OBJECT ${CMAKE_SOURCE_DIR}/fuzz/driver/replay_main.cpp)
      zr_warnings(zr_fuzz_replay_main)
    endif()
    add_executable(${name} $<TARGET_OBJECTS:zr_fuzz_replay_main>)
    target_link_libraries(${name} PRIVATE ${name}_input)
    set(corpus ${ARG_CORPUS})
    if(NOT corpus)
      set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
    endif()
    add_test(NAME fuzz.${name} COMMAND ${name} --seconds=3 --runs=20000 ${corpus})
    # A target that cannot run on this machine (the namespace targets where it gives none) exits
    # with this status: CTest shows a skip, which the test command then judges.
    set_tests_properties(fuzz.${name} PROPERTIES SKIP_RETURN_CODE 77)
  endif()
endfunction()

# The target that assembles a bundle of files the programs read at run time (`stamp` is the
# output of the command that assembles it). A check build runs no program it makes, so it
# assembles no bundle, and the tools that draw their pictures are neither built nor run.
function(zr_bundle_target name stamp)
  if(ZR_SYNTAX_ONLY)
    add_custom_target(${name})
  else()
    add_custom_target(${name} ALL DEPENDS ${stamp})
  endif()
endfunction()

# Every target defined in `folder` and below it.
function(zr_targets_below folder out)
  get_property(found DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
  foreach(subfolder IN LISTS subfolders)
    zr_targets_below(${subfolder} more)
    list(APPEND found ${more})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# With ZR_SYNTAX_ONLY, every target but the tests' precompiled header gets -fsyntax-only and every
# program and library gets a link step that does nothing. Called once every folder is added.
function(zr_apply_syntax_only)
  if(NOT ZR_SYNTAX_ONLY)
    return()
  endif()
  zr_targets_below(${CMAKE_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    # Ninja builds a program another target waits on (a peer a test starts, the header's own
    # program) before that target's objects; nothing is linked, and its link step succeeds.
    set_property(TARGET ${target} PROPERTY RULE_LAUNCH_LINK "${CMAKE_COMMAND} -E true")
    if(NOT target STREQUAL "zr_test_pch")
      target_compile_options(${target} PRIVATE -fsyntax-only)
    endif()
  endforeach()
endfunction()

# clang compiles the standard headers most of our sources include once per library or program with
# many sources (a precompiled header) instead of once per source: a third less CPU for such a
# source in the sanitized build, for the cost of about one source per target, so a target with only
# a few sources goes without. Test programs have theirs already (zr_test_pch). g++ reads a
# precompiled header of these standard headers slower than the headers themselves (the tests' one,
# of gtest, is worth it), so its builds do without, and so does a check build, which writes no
# object to share it with. Called once every folder is added.
function(zr_apply_std_pch)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR ZR_SYNTAX_ONLY)
    return()
  endif()
  set(headers algorithm array atomic chrono cstddef cstdint cstdio cstdlib cstring filesystem fstream
              functional map memory mutex optional set string string_view system_error thread utility
              vector)
  set(pch)
  foreach(header IN LISTS headers)
    list(APPEND pch "$<$<COMPILE_LANGUAGE:CXX>:<${header}>>")
  endforeach()
  zr_targets_below(${CMAKE_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(own ${target} PRECOMPILE_HEADERS)
    get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
    if(own OR reused)
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    list(LENGTH sources count)
    if(count GREATER_EQUAL 8)
      target_precompile_headers(${target} PRIVATE ${pch})
    endif()
  endforeach()
endfunction()
