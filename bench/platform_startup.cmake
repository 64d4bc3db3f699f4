# The child program of the start-up figure in platform_bench (process start to first painted
# dialog); not named *_bench.cpp because it is not a benchmark itself.
if(TARGET platform_bench)
  add_executable(platform_first_paint ${CMAKE_CURRENT_LIST_DIR}/FirstPaint.cpp)
  target_link_libraries(platform_first_paint PRIVATE quorvane_platform)
  add_dependencies(platform_bench platform_first_paint)
  target_compile_definitions(platform_bench PRIVATE
    QUORVANE_FIRST_PAINT_PROGRAM="$<TARGET_FILE:platform_first_paint>")
endif()
