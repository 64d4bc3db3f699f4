// The main of every test program: isolates the process in a fresh temporary home, then runs
// GoogleTest inside a QApplication on the offscreen platform so window tests can render.

#include "support/TestEnv.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>

namespace testenv {
extern QString g_home;
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);

    QTemporaryDir home(QDir::tempPath() + "/quorvane-test-XXXXXX");
    home.setAutoRemove(true);
    testenv::g_home = home.path();
    for (const char* sub : {"config", "state", "runtime"})
        QDir().mkpath(home.path() + "/" + sub);
    QFile::setPermissions(home.path() + "/runtime", QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                        QFileDevice::ExeOwner);
    setenv("HOME", qPrintable(home.path()), 1);
    setenv("XDG_CONFIG_HOME", qPrintable(home.path() + "/config"), 1);
    setenv("XDG_STATE_HOME", qPrintable(home.path() + "/state"), 1);
    setenv("XDG_RUNTIME_DIR", qPrintable(home.path() + "/runtime"), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Proxies of the machine running the tests must not capture loopback servers.
    unsetenv("http_proxy");
    unsetenv("https_proxy");
    unsetenv("HTTP_PROXY");
    unsetenv("HTTPS_PROXY");
    unsetenv("all_proxy");
    unsetenv("ALL_PROXY");

    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
