# Every window of the program read as a screen reader reads it and driven from the keyboard
# alone, offscreen: the sign-in windows, the main window, the sign-out confirmation and the
# update prompt in one program.
file(GLOB windows_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/windows/*Test.cpp)
quorvane_test(app_windows_tests SOURCES ${windows_test_sources} ${CMAKE_CURRENT_LIST_DIR}/windows/WindowsFixture.h
              DEPS quorvane_mainwnd quorvane_signin quorvane_res)
target_include_directories(app_windows_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/windows)
