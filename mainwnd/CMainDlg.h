#pragma once

// The main window: the green column with the emblem, the user name and the navigation, and four
// pages at the right (Home: connection, rates and elapsed time; Setting: password change; Log:
// the activity list; About: version, company and the update button). It owns the connection
// state and is the only place where it changes: the Connect/Stop button, the connect worker's
// and the dial's results, the monitor's link reports, the dial timeout and closing all end up
// here, on the window's thread.
//
// The window's code is split by concern: CMainDlg.cpp (start-up, messages, colours),
// MainDlgPages.cpp (page switching and the About layout), MainDlgPaint.cpp (painting),
// MainDlgLog.cpp (the log list), MainDlgConnection.cpp (the connection state machine),
// MainDlgTraffic.cpp (the rate labels), MainDlgUpgrade.cpp (the update check and prompt),
// MainSettingPage.cpp (the password change), MainTray.cpp (the tray icon, its menu and Exit),
// MainSignOut.cpp (sign-out and the relaunch).
#include "common/CHyperlink.h"
#include "common/CImageButton.h"
#include "common/CImageButtonAutoOffStyles.h"
#include "common/CImageEdit.h"
#include "common/CPictureEx.h"
#include "common/CSkinDialog.h"
#include "mainwnd/CChronometer.h"
#include "mainwnd/TrafficRate.h"
#include "platform/desktop/TrayIcon.h"
#include "platform/time/WorkerThread.h"
#include "res/MainResources.h"
#include "update/UpgradeCheck.h"
#include "update/UpgradePrompt.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPen>
#include <QString>

#include <cstdint>
#include <memory>

struct CONNECT_INFO;

// The tray icon: its message (lParam the mouse message on the icon), its id, menu 190 and the
// menu's items.
constexpr UINT WM_TRAY_NOTIFY = WM_USER + 4;
constexpr UINT kTrayIconId = 1;
constexpr UINT IDR_TRAY_MENU = 190;
constexpr UINT ID_TRAY_OPEN = 32774;
constexpr UINT ID_TRAY_EXIT = 32775;

// Pages.
constexpr int PAGE_HOME = 0;
constexpr int PAGE_SETTING = 1;
constexpr int PAGE_LOG = 2;
constexpr int PAGE_SIGN_OUT = 3; // only while the sign-out confirmation is open
constexpr int PAGE_ABOUT = 4;

// Connection states.
constexpr int CONN_DISCONNECTED = 0;
constexpr int CONN_CONNECTED = 1;
constexpr int CONN_CONNECTING = 2;

// The window's timers.
constexpr UINT_PTR TIMER_CONNECTING = 1001;    // 400 ms: the "Connecting" dots
constexpr UINT_PTR TIMER_UPGRADE_CHECK = 1002; // the update interval
constexpr UINT_PTR TIMER_NEW_VERSION = 1004;   // 1000 ms once, after an update report
constexpr UINT kConnectingTickMs = 400;
// How long closing waits for each of the connect and monitor workers.
constexpr std::int64_t kWorkerJoinMs = 1500;

class CMainDlg : public CSkinDialog, public CUpgradePromptHost {
public:
    explicit CMainDlg(QWidget* parent = nullptr);
    ~CMainDlg() override;

    // Controls of the window's own classes.
    CImageButton m_btnHome;
    CImageButton m_btnSetting;
    CImageButton m_btnLog;
    CImageButton m_btnSignOut;
    CImageButton m_btnConnect;
    CImageButton m_btnSave;
    CImageButton m_btnNewVersion;
    CImageButtonAutoOffStyles m_btnMessage;
    CImageEdit m_editOldPassword;
    CImageEdit m_editNewPassword;
    CImageEdit m_editConfirmPassword;
    CChronometer m_chronometer;
    CPictureEx m_picAnimation;
    CHyperlink m_linkPrivacy;

    QImage m_hAppIcon;
    QColor m_brushGreen{109, 188, 101};
    QColor m_brushLight{245, 250, 255};
    QColor m_brushBorder{212, 223, 235};
    QPen m_penBorder;
    QFont m_font16;
    QFont m_font15;
    QFont m_font30;
    QFont m_font17;

    int m_nCurPage = PAGE_HOME;
    int m_nConnState = CONN_DISCONNECTED;
    std::shared_ptr<WorkerThread> m_pConnectThread;
    // The connect attempt in progress or last made (its generation, route record and dial); each
    // new attempt gets the next generation and cancels the one before.
    std::shared_ptr<CONNECT_INFO> m_pConnectInfo;
    std::uint32_t m_nConnectGeneration = 0;
    std::shared_ptr<WorkerThread> m_pStatusThread;
    std::shared_ptr<WorkerThread> m_pUpgradeThread;
    // The install step's worker while it runs: no prompt opens meanwhile.
    std::shared_ptr<WorkerThread> m_pInstallThread;
    // The tunnel was up (connected or connecting) when the upgrade began: a failed upgrade dials it again.
    bool m_bReconnectAfterInstall = false;
    // The two prompts that may be open while the window closes (sign-out, update); the work that
    // opens them sets these while they run.
    DialogWindow* m_pSignOutPrompt = nullptr;
    DialogWindow* m_pUpgradePrompt = nullptr;
    QString m_strVersion;
    // The Setting page's old and new password as last saved (the password worker gets a copy).
    QString m_strOldPassword;
    QString m_strNewPassword;
    // True from AddTrayIcon until RemoveTrayIcon: the icon is the way back to a hidden window.
    bool m_bTrayIcon = false;
    QString m_strProgramFolder;
    // The rate state of the monitor's samples.
    RateState m_rates;
    // The widest log line so far, in pixels (the list's horizontal extent).
    int m_nLogExtent = 0;

    // The connection state machine (MainDlgConnection.cpp).
    void SetConnState(int state);
    void OnConnectButton();
    void Disconnect();

    // Pages (MainDlgPages.cpp): shows page p's group and marks its navigation button.
    void SwitchPage(int page, bool clear = true);
    // Places the About page's controls for a known update or none.
    void LayoutAboutPage(bool updateKnown);

    // The picture file the Home page draws at this window's scale: "res/anim.png",
    // "res/anim15.png" or "res/anim2x.png".
    QString HomePictureName() const;

protected:
    BOOL OnInitDialog() override;
    const MessageTable* GetMessageTable() const override;
    QWidget* CreateControl(const DialogItem& item) override;
    CtlBrush OnCtlColor(CtlColorDC* pDC, QWidget* pWnd, UINT nCtlColor) override;
    void OnCancel() override;
    // Enter where no button has the focus.
    void OnOK() override;

    // Starting the two workers of the state machine; null when no thread can be started. Tests
    // replace these to drive the state machine by its messages alone. The connect worker runs the
    // attempt m_pConnectInfo.
    virtual std::shared_ptr<WorkerThread> StartConnectWorker();
    virtual std::shared_ptr<WorkerThread> StartStatusWorker();
    // Starting the update check with the parameter record (MainDlgUpgrade.cpp); tests replace it.
    virtual std::shared_ptr<WorkerThread> StartUpgradeWorker();

    // What the update prompt asks of the window (MainDlgUpgrade.cpp).
    void SetUpdateTimer(UINT periodMs) override;
    void KillUpdateTimer() override;
    void ShowForPrompt() override;
    void SetRunningPrompt(CCheckUpgradeDlg* pPrompt) override;
    void PrepareForInstaller() override;
    bool StartInstaller(const QString& version) override;
    void EndForInstaller() override;
    void RecoverFromInstaller() override;
    LRESULT OnNewVersion(WPARAM wParam, LPARAM lParam);
    LRESULT OnInstallResult(WPARAM wParam, LPARAM lParam);
    void OnNewVersionButton();

    void OnPaint();
    void OnTimer(UINT_PTR id);
    void OnNavigate(UINT id);
    void OnInfo();
    void OnMinimizeButton();
    void OnClose();
    LRESULT OnLogLine(WPARAM wParam, LPARAM lParam);
    LRESULT OnConnectResult(WPARAM wParam, LPARAM lParam);
    LRESULT OnLinkStatus(WPARAM wParam, LPARAM lParam);
    LRESULT OnActivateInstance(WPARAM wParam, LPARAM lParam);

    // The password change (MainSettingPage.cpp).
    void OnSavePassword();
    LRESULT OnPasswordResult(WPARAM wParam, LPARAM lParam);
    // The tray icon and the ways out (MainTray.cpp, MainSignOut.cpp).
    LRESULT OnTrayNotify(WPARAM wParam, LPARAM lParam);
    void OnTrayOpen();
    void OnTrayExit();
    void OnSignOut();

private:
    // Start-up steps.
    void InitFonts();
    void InitImageButtons();
    void InitImages();
    void InitCtlText();
    void InitEditCtl();

    // Connection steps shared by several paths.
    void PrepareConnection();
    void StartConnectThread();
    void HangUpAndStopMonitor();
    void RemoveBlacklistRoutes();
    void SetConnectButtonLook(int state);
    void ResetRateLabels();
    void NameRateLabels();
    void OnTrafficSample(const TrafficSample& sample);
    void JoinWorkers();
    void OnConnectingTick();
    void OnDialTimeout();
    void HideHomeConnectionControls();

    // The tray icon (MainTray.cpp): its data (image, tip, the menu with "Open Quorvane").
    TrayIconData TrayIcon() const;
    void AddTrayIcon();
    void RemoveTrayIcon();

    // The update check (MainDlgUpgrade.cpp).
    void StartUpgradeCheck();
    bool IsUpdateKnown() const;
    QString ReadProductVersion() const;
    void OnUpgradeTimer(UINT_PTR id);
    CUpgradeCheckParam m_upgradeParam;

    QImage m_homePicture;
    QString m_homePicturePath;
};
