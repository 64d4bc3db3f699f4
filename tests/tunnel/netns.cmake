# tunnel_netns_tests: dials through the simulated backend that make real TUN interfaces. Each
# test process runs in a network namespace of its own (`unshare -n`, as root), so the machine's
# interfaces and routes are never touched; discovery and every test share the launcher.
if(TARGET quorvane_sim)
  add_executable(tunnel_netns_tests NetnsDialTest.cpp)
  target_link_libraries(tunnel_netns_tests PRIVATE tunnel_test_support)
  set_target_properties(tunnel_netns_tests PROPERTIES CROSSCOMPILING_EMULATOR "unshare;-n")
  gtest_discover_tests(tunnel_netns_tests
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 120 LABELS "netns")
  quorvane_test_environment(tunnel_netns_tests)
endif()
