# tunnel_tests: the connect worker against the simulator, the entry and the dial over a scripted
# backend, the monitor. (The dials with real interfaces are in netns.cmake.)
if(TARGET quorvane_sim)
  # The simulator and scripted-backend fixture of these tests and of the namespace tests.
  quorvane_test_library(tunnel_test_support SOURCES TunnelTestSupport.cpp TunnelTestSupport.h
                        DEPS quorvane_tunnel quorvane_sim quorvane_res)
  quorvane_test(tunnel_tests SOURCES ConnectWorkerTest.cpp DialAndMonitorTest.cpp DEPS tunnel_test_support)
  # The monitor's route check: the route helper in a namespace (skipped when not root), the
  # scripted dial-up and the manual clock together.
  if(TARGET routed_test_support)
    quorvane_test(tunnel_routecheck_tests SOURCES RouteCheckTest.cpp DEPS tunnel_test_support routed_test_support)
    add_dependencies(tunnel_routecheck_tests quorvane-routed)
  endif()
endif()
