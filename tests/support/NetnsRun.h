#pragma once

// A user's run against the real pieces, in a network namespace of the test process's own: an
// uplink with a default route (the blacklist routes go through it), the simulator in-process and
// reached through http_proxy as in the demo (SimFixtureBase), the simulated dial-up, and the
// route helper as its own program. Tests that link quorvane_sim and define
// QUORVANE_ROUTED_PROGRAM derive from NetnsRun; the fixture skips when it may not make a
// namespace (not run as root).
#include "support/LogMessages.h"
#include "support/RunScenario.h"
#include "support/SimFixtureBase.h"
#include "support/TestEnv.h"

#include "core/Log.h"
#include "platform/files/Profile.h"
#include "platform/ui/Messages.h"
#include "res/AppMessages.h"
#include "res/MainResources.h"
#include "res/Resources.h"

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace netnsrun {

inline std::string Shell(const std::string& command) {
    QProcess p;
    p.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QString::fromStdString(command)});
    p.waitForFinished(20000);
    return p.readAllStandardOutput().toStdString();
}

using ::LogMessages;

} // namespace netnsrun

class NetnsRun : public SimFixtureBase {
protected:
    // Enters the namespace and starts the simulator with `scenarioText` and the route helper.
    void StartRun(const std::string& scenarioText) {
        if (geteuid() != 0 || unshare(CLONE_NEWNET) != 0)
            GTEST_SKIP() << "needs a network namespace of its own (run as root)";
        ASSERT_EQ(netnsrun::Shell(netnsrun::kUplinkCommand), "ok\n");

        InstallResources();
        InitLog();
        ASSERT_NO_FATAL_FAILURE(StartSimulator(nlohmann::ordered_json::parse(scenarioText)));
        setenv("QUORVANE_DIALUP", "simulated", 1);

        // The route helper, as root, on a socket of this test.
        m_socket = testenv::MakeDir("routed") + "/routed.sock";
        qputenv("QUORVANE_ROUTED_SOCKET", m_socket.toUtf8());
        m_routed.setProgram(QStringLiteral(QUORVANE_ROUTED_PROGRAM));
        m_routed.setArguments({"--socket", m_socket, "--group", "root"});
        m_routed.start();
        ASSERT_TRUE(m_routed.waitForStarted());
        ASSERT_TRUE(RunUntil([&] { return QFile::exists(m_socket); }));

        // The log reaches the list as it does in the program.
        SetLogListHook([](const QString& record) {
            const WindowHandle main = GetMainWindowHandle();
            if (main && WindowHasControl(main, IDC_LOG_LIST))
                PostTextMessage(main, WM_LOG_LINE, 0, record);
        });
    }

    // A profile as after an earlier sign-in whose password was kept: the login window signs in
    // by itself.
    static void StoreSignIn(const QString& userName, const QString& password) {
        const QString settings = QStringLiteral("Settings");
        SetRegistryKey(QStringLiteral("Orvix Networks"));
        WriteProfileInt(settings, "AgreePrivacyPolicy", 1);
        WriteProfileString(settings, "CustomerId", "10086");
        WriteProfileString(settings, "Username", userName);
        WriteProfileString(settings, "Password", password);
        WriteProfileString(settings, "AuthUrl", "http://orch.quorvane.example/api/mobile/v2/auth");
    }

    // Ends the route helper (it removes the blacklist routes it made) and returns what it logged.
    QByteArray StopRouteHelper() {
        if (m_routed.state() != QProcess::NotRunning) {
            m_routed.terminate();
            m_routed.waitForFinished(5000);
        }
        return m_routed.readAllStandardError() + m_routed.readAllStandardOutput();
    }

    void TearDown() override {
        SetLogListHook({});
        SetMainWindow(nullptr);
        const QByteArray helperLog = StopRouteHelper();
        if (HasFailure())
            std::fprintf(stderr, "the route helper's log:\n%s\n", helperLog.constData());
        SimFixtureBase::TearDown();
    }

    // How many requests of the endpoint the simulator received, with `bodyPart` in the body when given.
    int CountJournal(const std::string& endpoint, const std::string& bodyPart = {}) {
        int n = 0;
        for (const JournalEntry& e : JournalOf(endpoint))
            if (bodyPart.empty() || e.body.find(bodyPart) != std::string::npos)
                ++n;
        return n;
    }

    QProcess m_routed;
    QString m_socket;
};
