# The net benchmarks serve their requests from in-process loopback servers (cpp-httplib, known to
# Debian through pkg-config only) with certificates made at run time, as the net tests do.
if(TARGET net_bench)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(CPPHTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  find_package(OpenSSL REQUIRED)
  target_sources(net_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/net/LoopbackServer.cpp
                                   ${PROJECT_SOURCE_DIR}/tests/net/TestCertificates.cpp)
  target_include_directories(net_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/net)
  target_link_libraries(net_bench PRIVATE PkgConfig::CPPHTTPLIB OpenSSL::SSL OpenSSL::Crypto CURL::libcurl)
endif()
