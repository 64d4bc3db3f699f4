# A stand-in for the program: CQuorvaneApp with two test windows, driven over stdin/stdout by the
# two-process single-instance tests in app_tests.
add_executable(app_instance_helper ${CMAKE_CURRENT_LIST_DIR}/InstanceHelper.cpp)
target_link_libraries(app_instance_helper PRIVATE quorvane_app)
if(TARGET app_tests)
  add_dependencies(app_tests app_instance_helper)
  target_compile_definitions(app_tests PRIVATE QUORVANE_INSTANCE_HELPER="$<TARGET_FILE:app_instance_helper>")
endif()
