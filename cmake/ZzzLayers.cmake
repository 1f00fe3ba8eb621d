set(ZZZ_TEST_SUITES_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/ZzzTestSuites.cmake")

# zzz_add_layer(NAME DEPS...)
#
# A layer is one static library built from every .cpp below its folder. Its
# headers are reached as "<layer>/File.h" through an include folder of its own
# that holds only that layer, so a layer that includes a header of a layer it
# does not link fails to compile: the layers can only depend downward.
#
# Sources under an "app/" folder are programs, not part of the library.
# A layer with no source yet is an interface library, so the chain of layers
# holds from the first day.
function(zzz_add_layer name)
  file(GLOB_RECURSE _sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  list(FILTER _sources EXCLUDE REGEX "/app/")
  set(_inc "${CMAKE_BINARY_DIR}/include/${name}")
  file(MAKE_DIRECTORY "${_inc}")
  file(CREATE_LINK "${CMAKE_CURRENT_SOURCE_DIR}" "${_inc}/${name}" SYMBOLIC)
  if(_sources)
    add_library(${name} STATIC ${_sources})
    target_include_directories(${name} PUBLIC "${_inc}")
    # The layers' units carry line tables, not full debug info: backtraces,
    # profiles and breakpoints by line keep working, and the optimised units
    # compile about a fifth faster (their locals were mostly optimised away
    # anyway). The test programs, at -O0, keep the preset's full debug info.
    target_compile_options(${name} PRIVATE -g1)
    # The standard headers nearly every unit includes, compiled once a layer
    # (one for all would not do: the outside libraries' flags of a layer like
    # platform make another's precompiled header unusable to it).
    target_precompile_headers(${name} PRIVATE
      <algorithm> <array> <chrono> <cstdint> <cstring> <functional> <map> <memory>
      <optional> <set> <sstream> <stdexcept> <string> <string_view> <unordered_map>
      <utility> <variant> <vector>)
    if(ARGN)
      target_link_libraries(${name} PUBLIC ${ARGN})
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${_inc}")
    if(ARGN)
      target_link_libraries(${name} INTERFACE ${ARGN})
    endif()
  endif()
endfunction()

# zzz_add_tests(LAYER LINKS...)
#
# One test program per *_test.cpp below the calling folder, labelled with the
# layer's name. A *_longtest.cpp is the same but labelled "long" as well
# (tests that start many programs or run long: `ctest -LE long` leaves them
# out). CTest runs a program once per GoogleTest suite in it (the test
# "<program>/<suite>", with --gtest_filter=<suite>.*): a suite's tests share
# one process and the databases its fixture makes once, instead of a process
# and a fresh pair of databases for each test. The suites are listed from
# the program after each link (cmake/ZzzTestSuites.cmake).
#
# The target zzz_tests_<layer> builds a layer's test programs and zzz_tests
# all of them (with what they run), without the benchmarks: scripts/test
# builds only what it runs.
function(zzz_add_tests layer)
  if(NOT TARGET zzz_tests_${layer})
    add_custom_target(zzz_tests_${layer})
    add_dependencies(zzz_tests zzz_tests_${layer})
  endif()
  file(GLOB_RECURSE _tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp"
       "${CMAKE_CURRENT_SOURCE_DIR}/*_longtest.cpp")
  foreach(_src IN LISTS _tests)
    file(RELATIVE_PATH _rel "${CMAKE_CURRENT_SOURCE_DIR}" "${_src}")
    string(REGEX REPLACE "_(long)?test\\.cpp$" "" _stem "${_rel}")
    string(REGEX REPLACE "[^A-Za-z0-9_]" "_" _stem "${_stem}")
    set(_exe "test_${layer}_${_stem}")
    add_executable(${_exe} "${_src}")
    add_dependencies(zzz_tests_${layer} ${_exe})
    # A test program's own code is checks and fixtures, not hot paths: it is
    # compiled without optimisation (about half the time of -O2, and every
    # local stays visible in a debugger); the layers under test keep their
    # preset's flags.
    target_compile_options(${_exe} PRIVATE -O0)
    # The headers nearly every test includes (ZZZ_TEST_PRECOMPILED_HEADERS,
    # tests/CMakeLists.txt), precompiled once a layer by a unit of no code
    # with the layer's test flags and taken by every test program of it
    # (one for all layers would not do: Qt's position-independent code in the
    # server's; nor one of the tests, whose own definitions would come along).
    if(NOT TARGET zzz_test_pch_${layer})
      add_library(zzz_test_pch_${layer} OBJECT "${CMAKE_SOURCE_DIR}/tests/main/TestPrecompiledHeader.cpp")
      target_compile_options(zzz_test_pch_${layer} PRIVATE -O0)
      target_link_libraries(zzz_test_pch_${layer} PRIVATE ${ARGN} zzz_test_support GTest::gtest GTest::gmock)
      target_precompile_headers(zzz_test_pch_${layer} PRIVATE ${ZZZ_TEST_PRECOMPILED_HEADERS})
    endif()
    target_precompile_headers(${_exe} REUSE_FROM zzz_test_pch_${layer})
    target_link_libraries(${_exe} PRIVATE ${ARGN} zzz_test_support GTest::gtest GTest::gmock zzz_test_main)
    set(_labels "${layer}")
    if(_rel MATCHES "_longtest\\.cpp$")
      set(_labels "${layer};long")
    endif()
    set(_suites_file "${CMAKE_CURRENT_BINARY_DIR}/${_exe}_suites.cmake")
    add_custom_command(TARGET ${_exe} POST_BUILD
      COMMAND "${CMAKE_COMMAND}" -D "PROGRAM=$<TARGET_FILE:${_exe}>" -D "NAME=${_exe}"
              -D "LABELS=${_labels}" -D "WORKING_DIRECTORY=${CMAKE_CURRENT_BINARY_DIR}"
              -D "OUTPUT=${_suites_file}" -P "${ZZZ_TEST_SUITES_SCRIPT}"
      BYPRODUCTS "${_suites_file}"
      VERBATIM)
    # CTest reads the suites when the program was built; a program that was
    # not (a run of other layers only) stands as one test that fails, in its
    # layer.
    set(_include_file "${CMAKE_CURRENT_BINARY_DIR}/${_exe}_include.cmake")
    file(WRITE "${_include_file}"
      "if(EXISTS [==[${_suites_file}]==])\n"
      "  include([==[${_suites_file}]==])\n"
      "else()\n"
      "  add_test([==[${_exe}_NOT_BUILT]==] [==[${_exe}_NOT_BUILT]==])\n"
      "  set_tests_properties([==[${_exe}_NOT_BUILT]==] PROPERTIES LABELS [==[${_labels}]==])\n"
      "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${_include_file}")
  endforeach()
endfunction()
