# The installer download is measured against the simulator program, run as a process of its own
# so the benchmark's resident memory is the client's alone.
if(TARGET update_bench AND TARGET quorvane-sim)
  add_dependencies(update_bench quorvane-sim)
  target_compile_definitions(update_bench PRIVATE QUORVANE_SIM_PROGRAM="$<TARGET_FILE:quorvane-sim>")
endif()
# The download is over HTTPS, as in the product, with certificates made at run time as the
# tests make them.
if(TARGET update_bench)
  find_package(OpenSSL REQUIRED)
  target_sources(update_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/net/TestCertificates.cpp)
  target_include_directories(update_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/net)
  target_link_libraries(update_bench PRIVATE OpenSSL::SSL OpenSSL::Crypto)
endif()
