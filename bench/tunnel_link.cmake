# tunnel_link_bench: the tunnel's figures (one monitor sample, a connect attempt against the
# simulator, the simulated link's throughput). It makes real interfaces, so it re-runs itself in
# a network namespace of its own (`unshare -n`, as root); it has its own main for that.
if(TARGET quorvane_tunnel AND TARGET quorvane_sim)
  add_executable(tunnel_link_bench ${CMAKE_CURRENT_LIST_DIR}/TunnelLinkBench.cpp)
  target_link_libraries(tunnel_link_bench PRIVATE quorvane_tunnel quorvane_sim benchmark::benchmark)
endif()
