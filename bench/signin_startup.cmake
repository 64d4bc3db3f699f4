# The child program of the sign-in start-up figure in signin_bench (process start to the login
# window painted, resident memory with it open); not named *_bench.cpp as it is no benchmark.
if(TARGET signin_bench AND TARGET quorvane_app)
  add_executable(signin_first_paint ${CMAKE_CURRENT_LIST_DIR}/SigninFirstPaint.cpp)
  target_link_libraries(signin_first_paint PRIVATE quorvane_app quorvane_signin)
  target_link_libraries(signin_bench PRIVATE Qt6::Core)
  add_dependencies(signin_bench signin_first_paint)
  target_compile_definitions(signin_bench PRIVATE
    QUORVANE_SIGNIN_FIRST_PAINT_PROGRAM="$<TARGET_FILE:signin_first_paint>")
endif()
