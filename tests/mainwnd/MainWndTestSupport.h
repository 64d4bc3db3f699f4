#pragma once

// Driving the main window in tests: a window whose two workers are replaced by threads that do
// nothing and whose update check is only counted (so the state machine runs on the messages a
// test sends it, and counts what it would have started), a fixture with the resources, a log and a manual
// clock, and reading the log back.
#include "support/LogMessages.h"
#include "support/TestEnv.h"

#include "core/Log.h"
#include "mainwnd/CMainDlg.h"
#include "platform/Seams.h"
#include "platform/desktop/TrayIconCapture.h"
#include "platform/files/Profile.h"
#include "platform/time/ManualClock.h"
#include "platform/ui/Messages.h"
#include "res/AppMessages.h"
#include "res/Resources.h"
#include "tunnel/ConnectThread.h"

#include <QCoreApplication>
#include <QFile>
#include <QFontMetrics>
#include <QListWidget>
#include <QStringList>
#include <gtest/gtest.h>

namespace mainwndtest {

class TestMainDlg : public CMainDlg {
public:
    int m_connectStarts = 0;
    int m_statusStarts = 0;
    int m_upgradeChecks = 0;

    using CMainDlg::OnCancel;

protected:
    std::shared_ptr<WorkerThread> StartConnectWorker() override {
        auto thread = WorkerThread::Start([] {});
        if (thread)
            ++m_connectStarts;
        return thread;
    }
    std::shared_ptr<WorkerThread> StartStatusWorker() override {
        auto thread = WorkerThread::Start([] {});
        if (thread)
            ++m_statusStarts;
        return thread;
    }
    // The update check is counted, not made: no request leaves the test.
    std::shared_ptr<WorkerThread> StartUpgradeWorker() override {
        ++m_upgradeChecks;
        return nullptr;
    }
};

using ::LogMessages;

inline int CountLog(const QString& message) {
    return static_cast<int>(LogMessages().count(message));
}

class MainWndFixture : public ::testing::Test {
protected:
    void SetUp() override {
        InstallResources();
        InitLog();
        // No route helper listens there: route calls fail (and are logged) without touching routes.
        qputenv("QUORVANE_ROUTED_SOCKET", (testenv::Home() + "/no-helper.sock").toUtf8());
        m_seams = std::make_unique<ScopedSeams>([this](Seams& s) { s.clock = &m_clock; });
        m_clock.SetAutoAdvance(true);
        SetRegistryKey(QStringLiteral("Orvix Networks"));
        WriteProfileString(QStringLiteral("Settings"), QStringLiteral("Username"),
                           QStringLiteral("alice@example.com"));
        // The log reaches the list as it does in the program.
        SetLogListHook([](const QString& record) {
            const WindowHandle main = GetMainWindowHandle();
            if (main && WindowHasControl(main, 1040))
                PostTextMessage(main, WM_LOG_LINE, 0, record);
        });
    }
    void TearDown() override {
        SetLogListHook({});
        SetMainWindow(nullptr);
        m_seams.reset();
    }

    // Creates dlg (which connects at once) as the program's main window.
    static void Open(CMainDlg& dlg) {
        SetMainWindow(&dlg);
        ASSERT_TRUE(dlg.Create());
    }

    static LRESULT Result(CMainDlg& dlg, DWORD code, const QString* text = nullptr) {
        // As the attempt in progress reports it.
        const std::uint32_t generation = dlg.m_pConnectInfo ? dlg.m_pConnectInfo->generation : 0;
        return SendMessage(dlg.GetSafeHwnd(), WM_CONNECT_RESULT, ConnectResultParam(code, generation),
                           reinterpret_cast<LPARAM>(text));
    }
    static void Sample(CMainDlg& dlg, const QString& text) {
        SendMessage(dlg.GetSafeHwnd(), WM_LINK_STATUS, 0, reinterpret_cast<LPARAM>(&text));
    }
    static void LinkLost(CMainDlg& dlg) { SendMessage(dlg.GetSafeHwnd(), WM_LINK_STATUS, 2, 0); }
    static QString Text(CMainDlg& dlg, UINT id) { return dlg.GetDlgItemText(id); }

    ManualClock m_clock;
    std::unique_ptr<ScopedSeams> m_seams;
    // The offscreen platform has no notification area: the window's icon goes to this simulated
    // one, which tests click.
    TrayIconCapture m_tray;
};

} // namespace mainwndtest
