# vantrel_add_gtest(NAME [QT [GUI]] SOURCES... LIBS libs... [LABELS labels...])
# Builds one GoogleTest executable and registers each of its tests with CTest.
include(GoogleTest)
function(vantrel_add_gtest name)
  cmake_parse_arguments(ARG "QT;GUI" "" "SOURCES;LIBS;LABELS" ${ARGN})
  find_package(GTest REQUIRED)
  if(ARG_QT)
    # Qt tests get tests/support/TestMain.cpp: it creates the one QCoreApplication.
    add_executable(${name} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/TestMain.cpp ${PROJECT_SOURCE_DIR}/tests/support/TestSupport.cpp ${PROJECT_SOURCE_DIR}/tests/support/TradingPeer.cpp
      ${PROJECT_SOURCE_DIR}/tests/support/DemoServerProcess.cpp)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock)
    if(ARG_GUI)
      # Widget tests: TestMain creates a QApplication (offscreen platform) instead.
      target_compile_definitions(${name} PRIVATE VANTREL_TEST_GUI)
      target_link_libraries(${name} PRIVATE Qt6::Widgets)
    endif()
  else()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  endif()
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE VANTREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}" VANTREL_BIN_DIR="${VANTREL_BIN_DIR}")
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS "${ARG_LABELS}")
endfunction()

# vantrel_add_benchmark(NAME SOURCES... LIBS libs...)
function(vantrel_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
  add_dependencies(benchmarks ${name})
endfunction()
