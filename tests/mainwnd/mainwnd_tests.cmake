# The main window's tests: the rate, chronometer and result tables, the window and its state
# machine driven by messages offscreen, and the renders of its pages.
file(GLOB mainwnd_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*Test.cpp)
quorvane_test(mainwnd_tests SOURCES ${mainwnd_test_sources} ${CMAKE_CURRENT_LIST_DIR}/MainWndTestSupport.h
              DEPS quorvane_mainwnd quorvane_res)
target_compile_definitions(mainwnd_tests PRIVATE QUORVANE_TEST_VERSION="${PROJECT_VERSION}")
