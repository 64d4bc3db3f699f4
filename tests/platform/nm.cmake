# The NetworkManager dial-up backend against a fake NetworkManager (nm/fake_networkmanager.py, run
# by Debian's own Python, which has the D-Bus bindings) on a private dbus-daemon. The function
# also makes the ThreadSanitizer build's program of the same tests (tests/tsan.cmake).
function(quorvane_nm_test name)
  quorvane_test(${name}
    SOURCES ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/nm/NetworkManagerDialUpTest.cpp
            ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/nm/FakeNetworkManager.cpp
            ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/nm/FakeNetworkManager.h
    DEPS quorvane_platform Qt6::DBus
    ${ARGN})
  target_compile_definitions(${name} PRIVATE
    QUORVANE_FAKE_NM="${CMAKE_CURRENT_FUNCTION_LIST_DIR}/nm/fake_networkmanager.py"
    QUORVANE_PYTHON3="/usr/bin/python3")
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
endfunction()

quorvane_nm_test(platform_nm_tests)
