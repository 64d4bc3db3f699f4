// The connection state machine: the Connect/Stop button, the connect worker's and the dial's
// results, the monitor's link reports, the dial timeout and closing. Only this file changes the
// connection state, through SetConnState.
#include "mainwnd/CMainDlg.h"

#include "core/Log.h"
#include "mainwnd/ConnectFailure.h"
#include "mainwnd/MainStrings.h"
#include "mainwnd/RetryGuard.h"
#include "net/OutcomeDelivery.h"
#include "net/ServiceStrings.h"
#include "platform/ui/StringTable.h"
#include "res/AppMessages.h"
#include "tunnel/ConnectThread.h"
#include "tunnel/RouteRecord.h"
#include "tunnel/RouteService.h"
#include "tunnel/StatusThread.h"
#include "tunnel/VpnEntry.h"

bool g_bRetryGuard = false;

namespace {

const QColor kGreen(109, 188, 101);
const QColor kStopBack(235, 243, 249);
const QColor kDarkText(52, 58, 64);
const QColor kButtonBorder(178, 184, 187);

const QString kRoutesNotAddedText = QStringLiteral("The routes could not be added: disconnected");

} // namespace

void CMainDlg::PrepareConnection() {
    g_routeInfo.strEntryName = QStringLiteral("Quorvane_L2TP");
}

std::shared_ptr<WorkerThread> CMainDlg::StartConnectWorker() {
    std::shared_ptr<CONNECT_INFO> info = m_pConnectInfo;
    return WorkerThread::Start([info] { ConnectThreadProc(info); });
}

std::shared_ptr<WorkerThread> CMainDlg::StartStatusWorker() {
    auto info = std::make_shared<STATUS_INFO>();
    info->hWnd = GetSafeHwnd();
    info->routes = g_routeInfo;
    return WorkerThread::Start([info] { StatusThreadProc(info); });
}

void CMainDlg::SetConnectButtonLook(int state) {
    CImageButton& b = m_btnConnect;
    // The button's look is the connection state for the eye; a screen reader says it in words.
    b.setAccessibleDescription(state == CONN_CONNECTED    ? QStringLiteral("Connected")
                               : state == CONN_CONNECTING ? QStringLiteral("Connecting")
                                                          : QStringLiteral("Disconnected"));
    switch (state) {
    case CONN_DISCONNECTED:
        b.setText(LoadStringResource(IDS_CONNECT));
        b.EnableKeepingFocus(true);
        b.m_clrBack = b.m_clrHover = b.m_clrPressed = kGreen;
        b.m_clrText = Qt::white;
        b.m_clrBorder = kButtonBorder;
        KillTimer(TIMER_CONNECTING);
        break;
    case CONN_CONNECTING:
        b.setText(LoadStringResource(IDS_CONNECTING));
        b.EnableKeepingFocus(false);
        SetTimer(TIMER_CONNECTING, kConnectingTickMs);
        break;
    case CONN_CONNECTED:
        b.setText(LoadStringResource(IDS_STOP));
        b.EnableKeepingFocus(true);
        b.m_clrBack = b.m_clrHover = b.m_clrPressed = kStopBack;
        b.m_clrText = kDarkText;
        b.m_clrBorder = kButtonBorder;
        KillTimer(TIMER_CONNECTING);
        break;
    default:
        break;
    }
    b.update();
}

void CMainDlg::HideHomeConnectionControls() {
    if (QWidget* clock = GetDlgItem(IDC_CLOCK))
        clock->hide();
    m_chronometer.ShowWindow(SW_HIDE);
    m_chronometer.KillTimer(TIMER_CHRONOMETER);
}

void CMainDlg::SetConnState(int state) {
    const int from = m_nConnState;
    if (from == CONN_DISCONNECTED && state == CONN_CONNECTING) {
        SetConnectButtonLook(CONN_CONNECTING);
    } else if (from == CONN_CONNECTING && state == CONN_CONNECTED) {
        m_btnMessage.ShowNotice(
            LoadStringResource(IDS_CONNECTED_NOTICE).replace(u"%s"_qs, QString::fromUtf16(kProductName)),
            NOTICE_SUCCESS);
        SetConnectButtonLook(CONN_CONNECTED);
        m_chronometer.Start();
        if (QWidget* clock = GetDlgItem(IDC_CLOCK))
            clock->show();
        if (m_nCurPage != PAGE_HOME) {
            if (QWidget* clock = GetDlgItem(IDC_CLOCK))
                clock->hide();
            m_chronometer.ShowWindow(SW_HIDE);
        }
    } else if (from == CONN_CONNECTING && state == CONN_DISCONNECTED) {
        SetConnectButtonLook(CONN_DISCONNECTED);
        HideHomeConnectionControls();
    } else if (from == CONN_CONNECTED && state == CONN_DISCONNECTED) {
        SetConnectButtonLook(CONN_DISCONNECTED);
        HideHomeConnectionControls();
        ResetRateLabels();
    } else {
        return; // no such transition: the request has no effect
    }
    m_nConnState = state;
}

void CMainDlg::OnConnectingTick() {
    QString text = m_btnConnect.text();
    if (text.contains(u"..."_qs))
        text = LoadStringResource(IDS_CONNECTING);
    else
        text += u'.';
    m_btnConnect.setText(text);
    m_btnConnect.update();
}

void CMainDlg::StartConnectThread() {
    if (m_pConnectInfo)
        CancelConnectAttempt(*m_pConnectInfo);
    m_pConnectInfo = std::make_shared<CONNECT_INFO>();
    m_pConnectInfo->hWnd = GetSafeHwnd();
    m_pConnectInfo->generation = ++m_nConnectGeneration;
    m_pConnectInfo->route = g_routeInfo;
    m_pConnectThread = StartConnectWorker();
    if (!m_pConnectThread) {
        m_btnMessage.ShowNotice(LoadStringResource(IDS_CANNOT_START_THREAD), NOTICE_ERROR);
        // Without a worker no result will ever come: the button must work again.
        SetConnState(CONN_DISCONNECTED);
    }
}

void CMainDlg::OnConnectButton() {
    switch (m_nConnState) {
    case CONN_DISCONNECTED:
        WriteLogAndShow(QStringLiteral("Start connecting"));
        m_btnMessage.ShowWindow(SW_HIDE);
        SetConnState(CONN_CONNECTING);
        g_bRetryGuard = false;
        StartConnectThread();
        break;
    case CONN_CONNECTED:
        WriteLogAndShow(QStringLiteral("Stop"));
        Disconnect();
        WriteLogAndShow(QStringLiteral("Disconnected"));
        break;
    default:
        break; // connecting: the button is disabled anyway
    }
}

void CMainDlg::HangUpAndStopMonitor() {
    m_rates.sampleTimeMs = 0;
    g_bMonitorRun = false;
    HangUpConnection();
    // A dial still pending belongs to the attempt; hanging it up makes it report at once.
    if (m_pConnectInfo)
        HangUpAttemptDial(*m_pConnectInfo);
}

void CMainDlg::RemoveBlacklistRoutes() {
    if ((g_routeInfo.ipSetMode == ROUTE_MODE_BLACKLIST || g_routeInfo.ipSetMode == ROUTE_MODE_BOTH) &&
        !g_routeInfo.strBlackList.isEmpty()) {
        WriteLogAndShow(QStringLiteral("Remove Route"));
        CallRouteService(RemoveRoute, g_routeInfo.strBlackList, QString(), QString(), g_routeInfo.ipSetMode);
    }
}

void CMainDlg::Disconnect() {
    HangUpAndStopMonitor();
    SetConnState(CONN_DISCONNECTED);
    RemoveBlacklistRoutes();
}

LRESULT CMainDlg::OnConnectResult(WPARAM wParam, LPARAM lParam) {
    // What an earlier attempt reports late (a dial that ended after its time-out and a new
    // Connect) is not about the tunnel the window has now.
    if (!m_pConnectInfo || ConnectResultGeneration(wParam) != m_pConnectInfo->generation)
        return 0;
    const DWORD code = ConnectResultCode(wParam);
    if (code != CONNECT_JUST_DISCONNECTED) {
        // The attempt's last message: its dial (if any) has ended and its route record is final.
        KillTimer(TIMER_DIAL_TIMEOUT);
        g_routeInfo.ipSetMode = m_pConnectInfo->route.ipSetMode;
        g_routeInfo.strWhiteList = m_pConnectInfo->route.strWhiteList;
        g_routeInfo.strBlackList = m_pConnectInfo->route.strBlackList;
    }
    if (code == 0) {
        // After a dial timeout the state is disconnected and stays so; the rest still runs.
        SetConnState(CONN_CONNECTED);
        WriteLogAndShow(QStringLiteral("Connected"));
        g_bRetryGuard = false;
        if (HasRoutesToAdd(g_routeInfo)) {
            WriteLogAndShow(QStringLiteral("Add Route"));
            const HRESULT hr = CallRouteService(AddRoute, g_routeInfo.strBlackList, g_routeInfo.strWhiteList,
                                                g_routeInfo.strEntryName, g_routeInfo.ipSetMode);
            // A tunnel that is to carry everything but has not its routes would leave the traffic
            // outside it: hang up rather than stay "connected" so.
            if (hr < 0 && g_routeInfo.ipSetMode == ROUTE_MODE_BLACKLIST) {
                Disconnect();
                WriteLogAndShow(kRoutesNotAddedText);
                m_btnMessage.ShowNotice(kRoutesNotAddedText, NOTICE_ERROR);
                return 0;
            }
        }
        m_pStatusThread = StartStatusWorker();
        if (!m_pStatusThread)
            m_btnMessage.ShowNotice(LoadStringResource(IDS_CANNOT_START_THREAD), NOTICE_ERROR);
        return 0;
    }
    if (code == CONNECT_JUST_DISCONNECTED) {
        m_btnMessage.ShowNotice(LoadStringResource(IDS_JUST_DISCONNECTED), NOTICE_WARNING);
        return 0;
    }

    HangUpAndStopMonitor();
    SetConnState(CONN_DISCONNECTED);
    const ConnectFailure failure = DescribeConnectFailure(code, OutcomeText(lParam));
    WriteLogAndShow(failure.text);
    if (failure.failureClass == FailureClass::RetryOnce && !g_bRetryGuard) {
        g_bRetryGuard = true;
        WriteLogAndShow(QStringLiteral("Reconnect"));
        SetConnState(CONN_CONNECTING);
        StartConnectThread();
        return 0;
    }
    m_btnMessage.ShowNotice(failure.text, NOTICE_ERROR);
    return 0;
}

LRESULT CMainDlg::OnLinkStatus(WPARAM wParam, LPARAM lParam) {
    if (wParam == 0) {
        if (const auto* text = reinterpret_cast<const QString*>(lParam))
            if (const std::optional<TrafficSample> sample = ParseTrafficSample(*text))
                OnTrafficSample(*sample);
        return 0;
    }
    ResetRateLabels();
    m_rates.sampleTimeMs = 0;
    m_rates.outRate = m_rates.inRate = 0;
    if (m_nConnState != CONN_CONNECTED)
        return 0;
    HangUpAndStopMonitor();
    SetConnState(CONN_DISCONNECTED);
    RemoveBlacklistRoutes();
    WriteLogAndShow(QStringLiteral("Reconnect"));
    SetConnState(CONN_CONNECTING);
    StartConnectThread();
    return 0;
}

void CMainDlg::OnDialTimeout() {
    // One timeout per dial: the dial arms the timer again for the next one.
    KillTimer(TIMER_DIAL_TIMEOUT);
    g_bDialTimedOut = true;
    HangUpAndStopMonitor();
    SetConnState(CONN_DISCONNECTED);
}

void CMainDlg::OnClose() {
    for (DialogWindow* prompt : {m_pSignOutPrompt, m_pUpgradePrompt})
        if (prompt)
            prompt->EndDialog(IDCANCEL);
    RemoveTrayIcon();
    HangUpAndStopMonitor();
    SetConnState(CONN_DISCONNECTED);
    RemoveBlacklistRoutes();
    JoinWorkers();
    EndDialog(IDCANCEL);
}

void CMainDlg::JoinWorkers() {
    // Whatever the worker is doing, nothing of this attempt may come up after the window is gone.
    if (m_pConnectInfo)
        CancelConnectAttempt(*m_pConnectInfo);
    if (m_pConnectThread)
        m_pConnectThread->Join(kWorkerJoinMs);
    m_pConnectThread.reset();
    if (m_pStatusThread)
        m_pStatusThread->Join(kWorkerJoinMs);
    m_pStatusThread.reset();
}
