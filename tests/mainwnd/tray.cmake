# The main window's tray icon, Exit, sign-out and the Setting page's Save button, offscreen with
# the tray and process-start captures, and the password change end to end against the simulator.
if(TARGET quorvane_sim)
  quorvane_test(mainwnd_tray_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tray/TraySignOutTest.cpp
                ${CMAKE_CURRENT_LIST_DIR}/tray/SettingPageTest.cpp ${CMAKE_CURRENT_LIST_DIR}/MainWndTestSupport.h
                DEPS quorvane_mainwnd quorvane_res quorvane_sim)
endif()
