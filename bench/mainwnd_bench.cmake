# The main window's figures need the resources, the sign-in window (the OK that opens the main
# window) and a QApplication of their own.
if(TARGET mainwnd_bench)
  target_link_libraries(mainwnd_bench PRIVATE quorvane_res quorvane_signin Qt6::Widgets)
endif()
