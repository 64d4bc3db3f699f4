# The message, thread, sign-in worker and outcome delivery tests once more under ThreadSanitizer
# (configure with -DQUORVANE_TSAN=ON; scripts/test.sh builds the target quorvane_tsan_tests in
# build/tsan and runs `ctest -L tsan`).
# Other folders add their own thread tests to the quorvane_tsan_tests target.
if(QUORVANE_TSAN)
  add_custom_target(quorvane_tsan_tests)
  quorvane_test(platform_tsan_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/platform/MessagesTest.cpp
            ${CMAKE_CURRENT_LIST_DIR}/platform/TimersAndWorkersTest.cpp
            ${CMAKE_CURRENT_LIST_DIR}/platform/SeamsTest.cpp
    DEPS quorvane_platform
    LABELS tsan)
  add_dependencies(quorvane_tsan_tests platform_tsan_tests)
endif()

# The sign-in workers against the simulator and the delivery of their outcomes to windows.
if(QUORVANE_TSAN AND TARGET quorvane_signin AND TARGET quorvane_sim)
  quorvane_test(signin_tsan_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/signin/AuthWorkerTest.cpp
            ${CMAKE_CURRENT_LIST_DIR}/net/OutcomeDeliveryTest.cpp
    DEPS signin_test_support
    LABELS tsan)
  add_dependencies(quorvane_tsan_tests signin_tsan_tests)
endif()

# The NetworkManager backend (tests/platform/nm.cmake): its bus thread delivers signals while
# dials, hang-ups and the backend's end run on other threads.
# die_after_fork=0: the tests start dbus-daemon and the fake NetworkManager with QProcess, which on
# this Qt starts a program with a vfork-style clone (CLONE_VM|CLONE_VFORK) that shares the test's
# memory until the exec; ThreadSanitizer's after-fork mark then stays with the test process
# itself, which it would end at its next thread start. No thread runs in the child.
if(QUORVANE_TSAN AND COMMAND quorvane_nm_test)
  block()
    list(TRANSFORM QUORVANE_TEST_ENV REPLACE "^TSAN_OPTIONS=(.*)$" "TSAN_OPTIONS=\\1:die_after_fork=0")
    quorvane_nm_test(platform_nm_tsan_tests LABELS tsan)
  endblock()
  add_dependencies(quorvane_tsan_tests platform_nm_tsan_tests)
endif()

# The connect worker beside the window's thread: its attempt record (route record, cancellation,
# pending dial) is handed over, never shared.
if(QUORVANE_TSAN AND TARGET tunnel_test_support)
  quorvane_test(tunnel_tsan_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tunnel/ConnectWorkerTest.cpp
    DEPS tunnel_test_support
    LABELS tsan)
  add_dependencies(quorvane_tsan_tests tunnel_tsan_tests)
endif()
