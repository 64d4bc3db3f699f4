# The toolkit's benchmark paints real windows: it needs the program's resources and an
# offscreen QApplication (its own main).
if(TARGET common_bench)
  target_link_libraries(common_bench PRIVATE quorvane_res Qt6::Widgets)
endif()
