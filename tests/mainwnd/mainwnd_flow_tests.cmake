# The whole flow of a user: sign-in, the main window connecting through the simulated dial-up to the
# simulator's gateway, moving rates, a dropped link and the reconnect, Stop and close, with the
# route helper really started. Each test runs in a network namespace of its own (it skips when it
# may not make one, that is when not run as root). Once more with NetworkManager's backend against
# the fake NetworkManager, restarting it under the connected tunnel.
if(TARGET quorvane_sim AND TARGET quorvane-routed)
  quorvane_test(mainwnd_flow_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/flow/WholeFlowTest.cpp
                ${CMAKE_CURRENT_LIST_DIR}/../platform/nm/FakeNetworkManager.cpp
                ${CMAKE_CURRENT_LIST_DIR}/../platform/nm/FakeNetworkManager.h
                DEPS quorvane_mainwnd quorvane_signin quorvane_sim quorvane_res Qt6::DBus TIMEOUT 180)
  add_dependencies(mainwnd_flow_tests quorvane-routed)
  # The real tunnel's backend runs against the platform tests' fake NetworkManager.
  target_include_directories(mainwnd_flow_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../platform)
  target_compile_definitions(mainwnd_flow_tests PRIVATE QUORVANE_ROUTED_PROGRAM="$<TARGET_FILE:quorvane-routed>"
    QUORVANE_FAKE_NM="${CMAKE_CURRENT_LIST_DIR}/../platform/nm/fake_networkmanager.py"
    QUORVANE_PYTHON3="/usr/bin/python3")
endif()
