# The route helper's figures (run as root: they make a network namespace of their own). The
# file is not named *_bench.cpp: it measures the helper and the tunnel folder's client together.
if(TARGET quorvane_routed AND TARGET quorvane_tunnel)
  find_package(nlohmann_json REQUIRED)
  add_executable(routed_bench ${CMAKE_CURRENT_LIST_DIR}/routed_routes.cpp
                              ${PROJECT_SOURCE_DIR}/tests/services/routed/RoutedTestSupport.cpp)
  target_include_directories(routed_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/services/routed)
  target_compile_definitions(routed_bench PRIVATE QUORVANE_BINARY_DIR="${PROJECT_BINARY_DIR}"
                                                 QUORVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  target_link_libraries(routed_bench PRIVATE quorvane_routed quorvane_tunnel quorvane_core benchmark::benchmark
                        nlohmann_json::nlohmann_json)
  add_dependencies(routed_bench quorvane-routed)
endif()
