# The client's route service call, against the real route helper in a network namespace of the
# test's own (skipped when not root) and against sockets that fail in each way.
if(TARGET quorvane_routed AND TARGET quorvane_tunnel)
  # routed_test_support (the route helper started in a namespace) is made by tests/services.
  quorvane_test(tunnel_routeservice_tests SOURCES RouteServiceTest.cpp
                DEPS quorvane_tunnel quorvane_core quorvane_platform routed_test_support)
  add_dependencies(tunnel_routeservice_tests quorvane-routed)
endif()
