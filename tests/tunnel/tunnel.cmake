# tunnel_tests: the connect worker against the simulator, the entry and the dial over a scripted
# backend, the monitor. (The dials with real interfaces are in netns.cmake.)
if(TARGET quorvane_sim)
  quorvane_test(tunnel_tests SOURCES ConnectWorkerTest.cpp DialAndMonitorTest.cpp TunnelTestSupport.cpp
                TunnelTestSupport.h DEPS quorvane_tunnel quorvane_sim quorvane_res)
endif()
