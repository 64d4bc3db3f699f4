# The installer download is measured against the simulator program, run as a process of its own
# so the benchmark's resident memory is the client's alone.
if(TARGET update_bench AND TARGET quorvane-sim)
  add_dependencies(update_bench quorvane-sim)
  target_compile_definitions(update_bench PRIVATE QUORVANE_SIM_PROGRAM="$<TARGET_FILE:quorvane-sim>")
endif()
