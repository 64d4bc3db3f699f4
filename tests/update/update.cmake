# The update tests: the check against the simulator (run in-process and reached through
# http_proxy, as in the sign-in tests, whose support they share), the download, the prompt's
# looks and keys, the login window's handling and the main window's prompt timeline.
set(update_dir ${CMAKE_CURRENT_LIST_DIR})
file(GLOB update_sources CONFIGURE_DEPENDS ${update_dir}/*Test.cpp)
find_package(OpenSSL REQUIRED)
if(update_sources AND TARGET quorvane_sim)
  quorvane_test(update_tests
    SOURCES ${update_sources} ${update_dir}/UpdateTestSupport.cpp ${update_dir}/UpdateTestSupport.h
      ${PROJECT_SOURCE_DIR}/tests/net/TestCertificates.cpp
    DEPS quorvane_update signin_test_support OpenSSL::SSL OpenSSL::Crypto)
  target_include_directories(update_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/net)
endif()
if(TARGET update_tests)
  target_compile_definitions(update_tests PRIVATE QUORVANE_VERSION_TEST="${PROJECT_VERSION}")
endif()
