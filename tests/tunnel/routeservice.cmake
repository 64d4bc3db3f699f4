# The client's route service call, against the real route helper in a network namespace of the
# test's own (skipped when not root) and against sockets that fail in each way.
if(TARGET quorvane_routed AND TARGET quorvane_tunnel)
  find_package(nlohmann_json REQUIRED)
  quorvane_test(tunnel_routeservice_tests
                SOURCES RouteServiceTest.cpp ${PROJECT_SOURCE_DIR}/tests/services/routed/RoutedTestSupport.cpp
                DEPS quorvane_tunnel quorvane_core quorvane_platform nlohmann_json::nlohmann_json)
  target_include_directories(tunnel_routeservice_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/services/routed)
  add_dependencies(tunnel_routeservice_tests quorvane-routed)
endif()
