if(TARGET quorvane_app AND TARGET quorvane_signin)
  add_executable(zz_profile /tmp/hbprof/Profile.cpp)
  target_link_libraries(zz_profile PRIVATE quorvane_app quorvane_signin)
endif()
