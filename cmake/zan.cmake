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

# zan_folder_tests(NAME LIBS...): one test executable from the folder's *_test.cpp
function(zan_folder_tests name)
  if(NOT ZAN_TESTS)
    return()
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT tests)
    return()
  endif()
  add_executable(${name} ${tests})
  # Program tests find the suite's executables through zan_testing.
  target_link_libraries(${name} PRIVATE ${ARGN} zan_testing GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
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
# is linked shared (machine/CMakeLists.txt), takes the C++ runtime alone.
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
      if("machine_pack" IN_LIST linked AND ZAN_PACKS AND NOT ZAN_PACKS_STATIC)
        target_link_options(${t} PRIVATE -static-libstdc++ -static-libgcc)
      else()
        target_link_options(${t} PRIVATE ${lean})
      endif()
    endif()
  endforeach()
endfunction()
