# Where the password and the token live: with a real keyring daemon, and with none. Each kind is a
# program of its own, since the keyring libraries keep the first session bus they meet.
quorvane_test(secret_keyring_tests SOURCES secrets/KeyringSecretsTest.cpp secrets/SecretsTestSupport.h
              DEPS quorvane_core quorvane_keyring_support)
quorvane_test(secret_file_tests SOURCES secrets/FileSecretsTest.cpp secrets/SecretsTestSupport.h
              DEPS quorvane_core quorvane_keyring_support)
foreach(program secret_keyring_tests secret_file_tests)
  target_include_directories(${program} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
endforeach()
# A keyring that never answers: the bound of the wait.
quorvane_test(secret_silent_tests SOURCES secrets/SilentKeyringTest.cpp secrets/SecretsTestSupport.h
              DEPS quorvane_core quorvane_keyring_support)
target_include_directories(secret_silent_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
