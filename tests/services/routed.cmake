# The route helper: its parsers, and the program itself in a network namespace of each test's
# own (the tests skip when they may not make one, that is when not run as root).
if(TARGET quorvane_routed)
  find_package(nlohmann_json REQUIRED)
  # The route helper started in a namespace of the test's own; the client's route service
  # tests use it too.
  quorvane_test_library(routed_test_support SOURCES routed/RoutedTestSupport.cpp routed/RoutedTestSupport.h
                        DEPS nlohmann_json::nlohmann_json INCLUDE ${CMAKE_CURRENT_SOURCE_DIR}/routed)
  add_dependencies(routed_test_support quorvane-routed)
  quorvane_test(routed_tests
                SOURCES routed/RoutedParserTest.cpp routed/RoutedHelperTest.cpp routed/RoutedCallerTest.cpp
                        routed/RoutedNetworkManagerTest.cpp
                        ../platform/nm/FakeNetworkManager.cpp ../platform/nm/FakeNetworkManager.h
                DEPS quorvane_routed routed_test_support)
  target_include_directories(routed_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/../platform)
  # The fake NetworkManager of the platform's tests, for the helper's NetworkManager lookup.
  target_compile_definitions(routed_tests PRIVATE
    QUORVANE_FAKE_NM="${CMAKE_CURRENT_SOURCE_DIR}/../platform/nm/fake_networkmanager.py"
    QUORVANE_PYTHON3="/usr/bin/python3")
  add_dependencies(routed_tests quorvane-routed)
endif()
