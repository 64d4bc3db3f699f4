# A program whose worker writes the log and the settings after the program's static objects are
# gone, for the program-end test in app_tests.
add_executable(app_exit_helper ${CMAKE_CURRENT_LIST_DIR}/ExitHelper.cpp)
target_link_libraries(app_exit_helper PRIVATE quorvane_core quorvane_platform)
if(TARGET app_tests)
  add_dependencies(app_tests app_exit_helper)
  target_compile_definitions(app_tests PRIVATE QUORVANE_EXIT_HELPER="$<TARGET_FILE:app_exit_helper>")
endif()
