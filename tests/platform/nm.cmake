# The NetworkManager dial-up backend against a fake NetworkManager (nm/fake_networkmanager.py, run
# by Debian's own Python, which has the D-Bus bindings) on a private dbus-daemon.
quorvane_test(platform_nm_tests
  SOURCES nm/NetworkManagerDialUpTest.cpp nm/FakeNetworkManager.cpp nm/FakeNetworkManager.h
  DEPS quorvane_platform Qt6::DBus)
target_compile_definitions(platform_nm_tests PRIVATE
  QUORVANE_FAKE_NM="${CMAKE_CURRENT_SOURCE_DIR}/nm/fake_networkmanager.py"
  QUORVANE_PYTHON3="/usr/bin/python3")
target_include_directories(platform_nm_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
