# The password change's checks and worker against the service simulator (in-process, reached
# through http_proxy as in the demo).
if(TARGET quorvane_sim)
  quorvane_test(mainwnd_password_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tray/ChangePasswordTest.cpp
                DEPS quorvane_mainwnd quorvane_sim quorvane_res)
endif()
