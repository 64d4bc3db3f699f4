# The child programs of the sign-in start-up figures in signin_bench (process start to the login
# window painted, resident memory with it open, and the same for a minimal Qt window painting one
# widget); not named *_bench.cpp as they are no benchmarks.
if(TARGET signin_bench AND TARGET quorvane_app)
  add_executable(signin_first_paint ${CMAKE_CURRENT_LIST_DIR}/SigninFirstPaint.cpp)
  target_link_libraries(signin_first_paint PRIVATE quorvane_app quorvane_signin)
  add_executable(minimal_first_paint ${CMAKE_CURRENT_LIST_DIR}/MinimalFirstPaint.cpp)
  target_link_libraries(minimal_first_paint PRIVATE Qt6::Widgets)
  target_link_libraries(signin_bench PRIVATE Qt6::Core)
  add_dependencies(signin_bench signin_first_paint minimal_first_paint)
  target_compile_definitions(signin_bench PRIVATE
    QUORVANE_SIGNIN_FIRST_PAINT_PROGRAM="$<TARGET_FILE:signin_first_paint>"
    QUORVANE_MINIMAL_FIRST_PAINT_PROGRAM="$<TARGET_FILE:minimal_first_paint>")
endif()
