# The simulator's load figure (authentication requests per second from concurrent clients).
# The file is not named *_bench.cpp: the simulator's library is quorvane_sim, not the folder's.
if(TARGET quorvane_sim)
  add_executable(services_simload_bench ${CMAKE_CURRENT_LIST_DIR}/services_simload.cpp)
  target_link_libraries(services_simload_bench PRIVATE quorvane_sim benchmark::benchmark
                        benchmark::benchmark_main CURL::libcurl)
endif()
