# The install step as a program: each refusal, the swap after the copy, and the decision before
# the package tool (a stand-in that records what it was given) against a scratch package
# database. It must run as root; the tests skip otherwise.
if(TARGET quorvane-install)
  quorvane_test(install_step_tests SOURCES install/InstallStepTest.cpp)
  add_dependencies(install_step_tests quorvane-install)
endif()
