# tovrin_library(<target> [DEPS <libs...>])
# Builds every .cpp below the current folder into one library, except the
# unit tests (*_test.cpp) and the folders listed in EXCLUDE. The tests become
# one executable <target>_test registered with CTest.
function(tovrin_library target)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE;TEST_DEPS" ${ARGN})
  file(GLOB_RECURSE all_sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(lib_sources "")
  set(test_sources "")
  foreach(src IN LISTS all_sources)
    set(skip FALSE)
    foreach(ex IN LISTS ARG_EXCLUDE)
      if(src MATCHES "^${CMAKE_CURRENT_SOURCE_DIR}/${ex}/")
        set(skip TRUE)
      endif()
    endforeach()
    if(skip)
      continue()
    endif()
    if(src MATCHES "_test\\.cpp$")
      list(APPEND test_sources ${src})
    else()
      list(APPEND lib_sources ${src})
    endif()
  endforeach()
  if(NOT lib_sources)
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${target}_empty.cpp)
    file(WRITE ${stub} "// empty library\n")
    list(APPEND lib_sources ${stub})
  endif()
  add_library(${target} STATIC ${lib_sources})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  if(TOVRIN_BUILD_TESTS AND test_sources)
    add_executable(${target}_test ${test_sources})
    target_link_libraries(${target}_test PRIVATE ${target} tovrin_testsupport ${ARG_TEST_DEPS}
                          GTest::gtest GTest::gmock GTest::gtest_main)
    # Only one environment variable passes through gtest_discover_tests intact;
    # the folders reach the tests as compile definitions instead.
    target_compile_definitions(${target}_test PRIVATE TOVRIN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    gtest_discover_tests(${target}_test
      DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "TZ=America/Sao_Paulo" TIMEOUT 300)
  endif()
endfunction()
