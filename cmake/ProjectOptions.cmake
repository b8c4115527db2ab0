# Compiler cache: paths are hashed relative to the source tree, so clones and worktrees share
# hits; the precompiled headers below need the pch sloppiness.
option(THEVORN_CCACHE "Compile through ccache when it is installed" ON)
find_program(CCACHE_PROGRAM ccache)
if(THEVORN_CCACHE AND CCACHE_PROGRAM)
  set(launcher ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1
      "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime" ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
endif()

# Each target's files compile as a few combined units: the json, spdlog and gtest templates are
# then instantiated and optimised once per batch instead of once per file, which cuts the CPU time
# of a library to about a third. Helpers private to a file must therefore have names of their own
# within their module.
option(THEVORN_UNITY "Compile each target's files in combined batches" ON)

# lld links the large test binaries in about a third of the time of the default linker.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld THEVORN_HAS_LLD)
if(THEVORN_HAS_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# The heavy third-party headers, compiled once per build: g++ writes some 135 MB per precompiled
# header, so a copy per target cost gigabytes of disk and minutes of compiling per preset. The
# owner, `thevorn_pch`, is made at the end of Dependencies.cmake with every target's flags.
option(THEVORN_PCH "Precompile the heavy third-party headers" ON)
set(THEVORN_PCH_HEADERS <nlohmann/json.hpp> <spdlog/spdlog.h> <fmt/format.h>)

function(thevorn_unity target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ${THEVORN_UNITY} UNITY_BUILD_BATCH_SIZE 8)
endfunction()

# Warnings as errors for our own targets only; third-party headers come in as SYSTEM.
# PCH_FROM <target>: reuse that target's precompiled header instead of the shared one.
# PCH_HEADERS <headers>: a precompiled header of this target's own, with these headers added.
function(thevorn_target_options target)
  cmake_parse_arguments(ARG "" "PCH_FROM" "PCH_HEADERS" ${ARGN})
  thevorn_common_flags(${target})
  get_target_property(kind ${target} TYPE)
  if(THEVORN_PCH AND NOT kind STREQUAL "INTERFACE_LIBRARY")
    if(ARG_PCH_HEADERS)
      target_precompile_headers(${target} PRIVATE ${THEVORN_PCH_HEADERS} ${ARG_PCH_HEADERS})
    elseif(ARG_PCH_FROM)
      target_precompile_headers(${target} REUSE_FROM ${ARG_PCH_FROM})
    elseif(THEVORN_PCH_OWNER)
      target_precompile_headers(${target} REUSE_FROM ${THEVORN_PCH_OWNER})
    else()
      target_precompile_headers(${target} REUSE_FROM thevorn_pch)
    endif()
    target_link_libraries(${target} PRIVATE nlohmann_json::nlohmann_json spdlog::spdlog fmt::fmt)
  endif()
endfunction()

function(thevorn_common_flags target)
  get_target_property(kind ${target} TYPE)
  if(kind STREQUAL "STATIC_LIBRARY" OR kind STREQUAL "OBJECT_LIBRARY")
    thevorn_unity(${target})
  endif()
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wno-missing-field-initializers)
  # Every target is threaded; -pthread also defines _REENTRANT, on which the users of the shared
  # precompiled header must agree with its owner.
  target_compile_options(${target} PRIVATE -pthread)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # clang reports libstdc++ 12's own use of the deprecated get_temporary_buffer (inside
    # std::stable_sort) at the call site in our code.
    target_compile_options(${target} PRIVATE -Wno-deprecated-declarations)
  endif()
  if(THEVORN_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # With precompiled headers g++ 12 reports inlined std::string copies as out of bounds
    # (its known libstdc++ false positives of these three checks at -O2).
    target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
  endif()
endfunction()

if(THEVORN_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(THEVORN_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# The fuzz targets share the sanitizer build: every library carries libFuzzer's coverage
# counters, which the unit tests ignore, so one build serves both the unit tests under ASan and
# UBSan and the fuzzers.
if(THEVORN_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "THEVORN_FUZZ needs clang (CXX=clang++)")
  endif()
  if(NOT THEVORN_SANITIZE)
    message(FATAL_ERROR "THEVORN_FUZZ is built with THEVORN_SANITIZE (the sanitize preset)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# One test binary per folder of tests/: every *_test.cpp in it, run by CTest as one process. A
# process per case would start the binary (GTK, WebKit and their libraries) hundreds of times
# over: that took twice the CPU of the tests themselves. `--gtest_filter` (or GTEST_FILTER) picks
# cases. SERIAL: its tests run with no other test beside them (real sockets on short real timers).
function(thevorn_add_test_folder name)
  cmake_parse_arguments(ARG "SERIAL" "" "LIBS;LABELS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  thevorn_unity(${name})
  thevorn_target_options(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE THEVORN_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data")
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1 WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}" RUN_SERIAL ${ARG_SERIAL})
endfunction()
