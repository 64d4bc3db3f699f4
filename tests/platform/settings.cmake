# A small program that writes settings in a loop, so the store's tests can run several writers
# as separate processes and kill one in the middle of a write.
add_executable(settings_writer ${CMAKE_CURRENT_LIST_DIR}/SettingsStoreWriter.cpp)
target_link_libraries(settings_writer PRIVATE quorvane_platform)
if(TARGET platform_tests)
  add_dependencies(platform_tests settings_writer)
  target_compile_definitions(platform_tests PRIVATE SETTINGS_WRITER="$<TARGET_FILE:settings_writer>")
endif()
