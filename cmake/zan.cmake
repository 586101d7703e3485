# Conventions shared by every folder:
#   foo.cpp          part of the folder's library or program
#   foo_test.cpp     GoogleTest cases, gathered into one test executable per folder
#   foo_fuzzer.cpp   a libFuzzer target of its own (ZAN_FUZZ=ON, clang)
#   foo_bench.cpp    a Google Benchmark executable of its own (ZAN_BENCHMARKS=ON)
# ZAN_TESTS is ON when BUILD_TESTING is and GoogleTest was found.

function(zan_sources out dir)
  file(GLOB all CONFIGURE_DEPENDS ${dir}/*.cpp)
  list(FILTER all EXCLUDE REGEX "_(test|fuzzer|bench)\\.cpp$")
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# zan_folder_tests(NAME LIBS... [ALONE PATTERN...]): one test executable from
# the folder's *_test.cpp. Its cases run whole suites at a time, a process
# for a few suites (cmake/zan_test_groups.cmake); a case matching a PATTERN
# (GoogleTest's: Suite.Case, `*` for any run of characters) is a ctest test
# of its own: one that takes long or waits on processes of its own, so that
# ctest -j runs it beside the rest.
set(ZAN_TEST_GROUPS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/zan_test_groups.cmake)
function(zan_folder_tests name)
  if(NOT ZAN_TESTS)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "ALONE")
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT tests)
    return()
  endif()
  add_executable(${name} ${tests})
  # Program tests find the suite's executables through zan_testing.
  target_link_libraries(${name} PRIVATE ${arg_UNPARSED_ARGUMENTS} zan_testing GTest::gtest GTest::gtest_main)
  # The cases are listed whenever the executable, the patterns or the
  # script change, and their ctest tests read by ctest from the file
  # written then (the patterns kept in a file, rewritten only when they
  # change, for the build to see).
  set(listed ${CMAKE_CURRENT_BINARY_DIR}/${name}_groups.cmake)
  set(patterns ${CMAKE_CURRENT_BINARY_DIR}/${name}_alone.txt)
  list(JOIN arg_ALONE ":" alone)
  file(CONFIGURE OUTPUT ${patterns} CONTENT "${alone}")
  add_custom_command(OUTPUT ${listed}
    COMMAND ${CMAKE_COMMAND} -D EXE=$<TARGET_FILE:${name}> -D OUT=${listed}
            -D WORKING_DIRECTORY=${CMAKE_CURRENT_BINARY_DIR} -D TIMEOUT=120 -D GROUP_CASES=20
            -D ALONE_FILE=${patterns} -P ${ZAN_TEST_GROUPS_SCRIPT}
    DEPENDS ${name} ${patterns} ${ZAN_TEST_GROUPS_SCRIPT}
    VERBATIM)
  add_custom_target(${name}_groups ALL DEPENDS ${listed})
  set(include ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
  file(WRITE ${include}
    "if(EXISTS [==[${listed}]==])\n"
    "  include([==[${listed}]==])\n"
    "else()\n"
    "  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
endfunction()

function(zan_folder_fuzzers)
  if(NOT ZAN_FUZZ)
    return()
  endif()
  file(GLOB fuzzers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_fuzzer.cpp)
  foreach(f ${fuzzers})
    get_filename_component(n ${f} NAME_WE)
    add_executable(${n} ${f})
    target_link_libraries(${n} PRIVATE ${ARGN})
    target_link_options(${n} PRIVATE -fsanitize=fuzzer)
  endforeach()
endfunction()

function(zan_folder_benchmarks)
  if(NOT ZAN_BENCHMARKS)
    return()
  endif()
  file(GLOB benches CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_bench.cpp)
  foreach(f ${benches})
    get_filename_component(n ${f} NAME_WE)
    add_executable(${n} ${f})
    target_link_libraries(${n} PRIVATE ${ARGN} benchmark::benchmark)
    target_compile_definitions(${n} PRIVATE ZAN_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}"
                                            ZAN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  endforeach()
endfunction()

# zan_lean_start(TARGET...): each program linked whole (static PIE, so its
# addresses are still random) where ZAN_STATIC_PROGRAMS is on and the host
# has every archive, so that starting one maps no shared library and the
# dynamic loader has nothing to resolve (a session starts several, one a
# picture); else the C++ runtime alone is linked in, so that a start loads
# no libstdc++ or libgcc_s. Not under the sanitizers, whose runtimes expect
# the shared ones, and not with ZAN_STATIC_PROGRAMS off: a distribution
# links every library shared. A program that reads packs, where libarchive
# is linked shared (machine/CMakeLists.txt), takes the C++ runtime alone;
# so does zanpic with libchafa, which is always shared (zanpic/CMakeLists.txt).
function(zan_lean_start)
  if(ZAN_SANITIZE OR ZAN_FUZZ OR NOT ZAN_STATIC_PROGRAMS)
    return()
  endif()
  include(CheckLinkerFlag)
  check_linker_flag(CXX -static-pie ZAN_STATIC_PIE)
  if(ZAN_STATIC_PIE AND ZAN_PNG_ARCHIVE AND ZAN_ZLIB_ARCHIVE AND ZAN_GIF_ARCHIVE)
    set(lean -static-pie)
  else()
    set(lean -static-libstdc++ -static-libgcc)
  endif()
  foreach(t ${ARGN})
    if(TARGET ${t})
      get_target_property(linked ${t} LINK_LIBRARIES)
      if(("machine_pack" IN_LIST linked AND ZAN_PACKS AND NOT ZAN_PACKS_STATIC) OR "PkgConfig::CHAFA" IN_LIST linked)
        target_link_options(${t} PRIVATE -static-libstdc++ -static-libgcc)
      else()
        target_link_options(${t} PRIVATE ${lean})
      endif()
    endif()
  endforeach()
endfunction()
