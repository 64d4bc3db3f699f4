# The route helper: its parsers, and the program itself in a network namespace of each test's
# own (the tests skip when they may not make one, that is when not run as root).
if(TARGET quorvane_routed)
  find_package(nlohmann_json REQUIRED)
  quorvane_test(routed_tests
                SOURCES routed/RoutedParserTest.cpp routed/RoutedHelperTest.cpp routed/RoutedTestSupport.cpp
                        routed/RoutedTestSupport.h
                DEPS quorvane_routed nlohmann_json::nlohmann_json)
  target_include_directories(routed_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/routed)
  add_dependencies(routed_tests quorvane-routed)
endif()
