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
# One test program per *_test.cpp below the calling folder, registered with
# CTest through gtest_discover_tests and labelled with the layer's name. A
# *_longtest.cpp is the same but labelled "long" as well (tests that start
# many programs or run long: `ctest -LE long` leaves them out).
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
    target_link_libraries(${_exe} PRIVATE ${ARGN} zzz_test_support GTest::gtest GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${_exe}
      PROPERTIES LABELS "${layer}"
      DISCOVERY_TIMEOUT 60)
    if(_rel MATCHES "_longtest\\.cpp$")
      # The discovered tests get their second label from a file CTest reads
      # after the discovered list (a list cannot pass through the discovery's
      # PROPERTIES).
      set(_labels_file "${CMAKE_CURRENT_BINARY_DIR}/${_exe}_labels.cmake")
      file(WRITE "${_labels_file}"
        "if(${_exe}_TESTS)\n  set_tests_properties(\${${_exe}_TESTS} PROPERTIES LABELS \"${layer};long\")\nendif()\n")
      set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${_labels_file}")
    endif()
  endforeach()
endfunction()
