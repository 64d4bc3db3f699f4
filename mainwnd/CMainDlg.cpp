/*
 * Sets up and runs the main window, a skinned sidebar dialog whose template items are built as
 * member widgets. The static message table routes commands, timers and program messages to the
 * handlers here and sends the rest on to CSkinDialog's table. OnInitDialog sets the fonts,
 * buttons, pictures, texts and password boxes in that order, then restores the saved position and
 * adds the tray icon. It then prepares and starts the connection and begins the upgrade check.
 * OnCtlColor colours each control by its id, and the navigation commands switch pages.
 */
#include "mainwnd/CMainDlg.h"

#include "common/DrawContext.h"
#include "common/ScaleLevel.h"
#include "core/DeviceSerial.h"
#include "core/Log.h"
#include "mainwnd/ChangePassword.h"
#include "mainwnd/MainStrings.h"
#include "platform/files/Profile.h"
#include "platform/ui/ResourceTables.h"
#include "platform/ui/StringTable.h"
#include "res/AppMessages.h"
#include "tunnel/VpnEntry.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>

#include <climits>

namespace {

const QString kSettings = QStringLiteral("Settings");
// The sidebar green is used by the navigation buttons, the Connect and Save buttons and the active
// edit border; kGreenPressed is its hover and pressed shade.
const QColor kGreen(109, 188, 101);
const QColor kGreenPressed(97, 167, 90);
const QColor kLight(245, 250, 255);
const QColor kBorder(212, 223, 235);
const QColor kDarkText(52, 58, 64);

// Pictures and icons by scale level 0, 1, 2.
const UINT kEmblem[3] = {400, 401, 402};
const UINT kLogo[3] = {403, 404, 405};
const UINT kClock[3] = {406, 407, 408};
const UINT kRecvArrow[3] = {409, 410, 411};
const UINT kSendArrow[3] = {412, 413, 414};
// Rows follow the navigation buttons' order (Home, Setting, Log, Sign out), because
// InitImageButtons indexes them by the same i.
const UINT kNavIcons[4][3] = {{420, 421, 422}, {423, 424, 425}, {426, 427, 428}, {429, 430, 431}};
const UINT kBadge[3] = {432, 432, 433};
// The navigation icon's edge in pixels for each scale level.
const int kNavIconSize[3] = {16, 24, 32};
constexpr UINT IDI_APPLICATION_ICON = 128;

// Compares scale factors, which are doubles, with a tolerance: 1.05 counts as 1.0, but 1.2 does
// not.
bool Near(double value, double target) {
    return std::fabs(value - target) < 0.1;
}

} // namespace

// The frame gets close, minimise, info and icon boxes, and the dialog is built from the IDD_MAIN
// template.
CMainDlg::CMainDlg(QWidget* parent)
    : CSkinDialog(IDD_MAIN, SKIN_LAYOUT_SIDEBAR, SKIN_CLOSE | SKIN_MINIMIZE | SKIN_INFO | SKIN_ICON, parent) {
}

CMainDlg::~CMainDlg() = default;

// Built once and chained to CSkinDialog's table. Every id from IDC_NAV_HOME to IDC_NAV_LOG goes to
// OnNavigate, which ignores any id other than its three pages.
const MessageTable* CMainDlg::GetMessageTable() const {
    static const MessageTable table(
        CSkinDialog::GetMessageTable(),
        {
            OnMessage(WM_PAINT, &CMainDlg::OnPaint),
            OnTimerMessage(&CMainDlg::OnTimer),
            OnCommandRange(IDC_NAV_HOME, IDC_NAV_LOG, &CMainDlg::OnNavigate),
            OnCommand(ID_SKIN_INFO, &CMainDlg::OnInfo),
            OnCommand(IDC_NAV_SIGN_OUT, &CMainDlg::OnSignOut),
            OnCommand(IDC_CONNECT, &CMainDlg::OnConnectButton),
            OnCommand(IDC_SAVE_PASSWORD, &CMainDlg::OnSavePassword),
            OnCommand(ID_TRAY_OPEN, &CMainDlg::OnTrayOpen),
            OnCommand(ID_TRAY_EXIT, &CMainDlg::OnTrayExit),
            OnCommand(ID_SKIN_MINIMIZE, &CMainDlg::OnMinimizeButton),
            OnMessage(WM_LOG_LINE, &CMainDlg::OnLogLine),
            OnMessage(WM_CONNECT_RESULT, &CMainDlg::OnConnectResult),
            OnMessage(WM_TRAY_NOTIFY, &CMainDlg::OnTrayNotify),
            OnMessage(WM_LINK_STATUS, &CMainDlg::OnLinkStatus),
            OnMessage(WM_PASSWORD_RESULT, &CMainDlg::OnPasswordResult),
            OnRegisteredMessage(&WM_ACTIVATE_INSTANCE, &CMainDlg::OnActivateInstance),
            OnMessage(WM_CLOSE, &CMainDlg::OnClose),
            OnMessage(WM_NEW_VERSION, &CMainDlg::OnNewVersion),
            OnMessage(WM_INSTALL_RESULT, &CMainDlg::OnInstallResult),
            OnCommand(IDC_NEW_VERSION, &CMainDlg::OnNewVersionButton),
        });
    return &table;
}

// Returns members for the template's items, so the dialog uses these widgets instead of building
// its own. Every other id gets CSkinDialog's control.
QWidget* CMainDlg::CreateControl(const DialogItem& item) {
    switch (item.id) {
    case IDC_NAV_HOME:
        return &m_btnHome;
    case IDC_NAV_SETTING:
        return &m_btnSetting;
    case IDC_NAV_LOG:
        return &m_btnLog;
    case IDC_NAV_SIGN_OUT:
        return &m_btnSignOut;
    case IDC_CONNECT:
        return &m_btnConnect;
    case IDC_SAVE_PASSWORD:
        return &m_btnSave;
    case IDC_NEW_VERSION:
        return &m_btnNewVersion;
    case IDC_MAIN_MESSAGE:
        return &m_btnMessage;
    case IDC_OLD_PASSWORD:
        return &m_editOldPassword;
    case IDC_NEW_PASSWORD:
        return &m_editNewPassword;
    case IDC_CONFIRM_PASSWORD:
        return &m_editConfirmPassword;
    case IDC_CHRONOMETER:
        return &m_chronometer;
    case IDC_HOME_ANIMATION:
        return &m_picAnimation;
    case IDC_MAIN_PRIVACY_LINK:
        return &m_linkPrivacy;
    default:
        return CSkinDialog::CreateControl(item);
    }
}

// The order matters: InitEditCtl gives the password boxes m_font16, which InitFonts sets first.
// The log lines around each step show which step a start stopped in.
BOOL CMainDlg::OnInitDialog() {
    WriteLog(QStringLiteral("Before CSkinDialog OnInitDialog"));
    CSkinDialog::OnInitDialog();
    WriteLog(QStringLiteral("After CSkinDialog OnInitDialog"));

    setWindowIcon(LoadIconResource(IDI_APPLICATION_ICON));
    m_hAppIcon = LoadIconResource(IDI_APPLICATION_ICON).pixmap(24, 24).toImage();
    m_hIcon = m_hAppIcon;
    setWindowTitle(QStringLiteral("Quorvane_mainWindow"));
    // The title names the window for the desktop's tools; a screen reader says the program's name.
    setAccessibleName(QString::fromUtf16(kProductName));

    WriteLog(QStringLiteral("Before InitBrush"));
    // The one-pixel border pen takes its colour from m_brushBorder.
    m_penBorder = QPen(m_brushBorder, 1);

    WriteLog(QStringLiteral("Before InitFont"));
    InitFonts();

    WriteLog(QStringLiteral("Before InitImageBtn"));
    InitImageButtons();

    WriteLog(QStringLiteral("Before InitImages"));
    InitImages();

    WriteLog(QStringLiteral("Before InitCtlText"));
    InitCtlText();

    WriteLog(QStringLiteral("Before InitEditCtl"));
    InitEditCtl();

    m_chronometer.AttachToDialog();
    m_picAnimation.AttachToDialog();
    m_linkPrivacy.AttachToDialog();
    SwitchPage(PAGE_HOME, false);
    // The keyboard starts at the top of the green column, and comes back there whenever the
    // window is activated again (after the update offer, say) instead of to no control at all.
    m_btnHome.setFocus(Qt::OtherFocusReason);

    // INT_MIN marks a value that is not stored. The position is restored only when both
    // coordinates are stored and positive, so x = -8 or y = 0 keeps the template's position.
    const int x = GetProfileInt(kSettings, QStringLiteral("X"), INT_MIN);
    const int y = GetProfileInt(kSettings, QStringLiteral("Y"), INT_MIN);
    if (x != INT_MIN && y != INT_MIN && x > 0 && y > 0)
        move(x, y);

    AddTrayIcon();

    // The program folder ends with a slash, so file names can be appended to it directly.
    m_strProgramFolder = QCoreApplication::applicationDirPath() + u'/';
    // The minimise box: the skinned frame asked the desktop for it (CSkinDialog).

    WriteLog(QStringLiteral("OnInitDialog finish"));

    // The connection starts at the end of setup, as if Connect were pressed, once
    // PrepareConnection has run.
    PrepareConnection();
    OnConnectButton();
    StartUpgradeCheck();
    return TRUE;
}

// Fonts scale with the vertical factor: at m_scaleY 1.5, the 16 font passes 16 * 1.5 = 24 to
// Scaled.
void CMainDlg::InitFonts() {
    const QFont base = GetDialogFont();
    m_font16 = FontWithLogHeight(base, Scaled(16 * m_scaleY));
    m_font15 = FontWithLogHeight(base, Scaled(15 * m_scaleY));
    m_font30 = FontWithLogHeight(base, Scaled(30 * m_scaleY));
    m_font17 = FontWithLogHeight(base, Scaled(17 * m_scaleY));

    // A control missing from the template is skipped, because every GetDlgItem result is tested
    // before use.
    for (UINT id : {IDC_MAIN_USER, IDC_PAGE_TITLE, IDC_OLD_PASSWORD_LABEL, IDC_NEW_PASSWORD_LABEL,
                    IDC_CONFIRM_PASSWORD_LABEL, IDC_OLD_PASSWORD, IDC_NEW_PASSWORD, IDC_CONFIRM_PASSWORD,
                    IDC_SAVE_PASSWORD, IDC_VERSION, IDC_COMPANY, IDC_COPYRIGHT, IDC_NEW_VERSION})
        if (QWidget* w = GetDlgItem(id))
            w->setFont(m_font16);
    for (UINT id :
         {IDC_NAV_HOME, IDC_NAV_SETTING, IDC_NAV_LOG, IDC_NAV_SIGN_OUT, IDC_LOG_LIST, IDC_CHRONOMETER})
        if (QWidget* w = GetDlgItem(id))
            w->setFont(m_font15);
    // The title's box is narrower than "Change Password" in the fonts we have at some scales (at
    // 200 % the word Password wrapped out of sight): it stays on one line, widened to the
    // longest title.
    if (auto* title = GetDlgItemAs<QLabel>(IDC_PAGE_TITLE)) {
        title->setWordWrap(false);
        // The box only grows, starting from its template width: a 120-pixel box whose longest
        // title measures 150 becomes 154 wide, with 4 pixels to spare.
        int needed = title->width();
        for (UINT text : {IDS_CHANGE_PASSWORD, IDS_LOG, IDS_ABOUT})
            needed = std::max(needed, QFontMetrics(m_font16).horizontalAdvance(LoadStringResource(text)) + 4);
        title->resize(needed, title->height());
    }
    for (UINT id : {IDC_RECV_RATE, IDC_SEND_RATE})
        if (QWidget* w = GetDlgItem(id))
            w->setFont(m_font30);
    for (UINT id : {IDC_RECV_UNIT, IDC_SEND_UNIT, IDC_CONNECT})
        if (QWidget* w = GetDlgItem(id))
            w->setFont(m_font17);
}

void CMainDlg::InitImageButtons() {
    // level picks the entry in each picture, icon and size table. column is the sidebar width: 171
    // template units scaled horizontally.
    const int level = ScaleLevelOf();
    const int column = Scaled(171 * m_scaleX);

    CImageButton* nav[4] = {&m_btnHome, &m_btnSetting, &m_btnLog, &m_btnSignOut};
    const UINT navText[4] = {IDS_HOME, IDS_SETTING, IDS_LOG, IDS_SIGN_OUT};
    for (int i = 0; i < 4; ++i) {
        CImageButton& b = *nav[i];
        b.AttachToDialog();
        b.setText(LoadStringResource(navText[i]));
        b.m_bManualLayout = true;
        // Moved to its template top, as wide as the column.
        b.setGeometry(0, b.y(), column, b.height());
        // The icon size follows the level: 16, 24 or 32 pixels.
        b.SetSize(QSize(kNavIconSize[level], kNavIconSize[level]));
        b.AddIcon(m_hResInst, kNavIcons[i][level]);
        // The icon and text positions are template units scaled by the dialog's factors, so they
        // keep their place at every scale.
        b.SetIconPos(Scaled(76 * m_scaleX), Scaled(8 * m_scaleY));
        b.m_clrBack = kGreen;
        b.m_clrHover = b.m_clrPressed = kGreenPressed;
        b.m_bRound = false;
        b.m_ptText = QPoint(0, Scaled(20 * m_scaleY));
        b.m_clrText = Qt::white;
        b.m_bCustomTextColor = true;
    }

    m_btnConnect.AttachToDialog();
    m_btnConnect.setText(LoadStringResource(IDS_CONNECT));
    m_btnConnect.m_bRound = true;
    m_btnConnect.m_bUseImages = false;
    m_btnConnect.m_bManualLayout = false;
    m_btnConnect.m_clrBack = m_btnConnect.m_clrHover = m_btnConnect.m_clrPressed = kGreen;
    // The disabled colour is the same green, so disabling the button does not change its
    // background.
    m_btnConnect.m_clrDisabled = kGreen;
    m_btnConnect.m_clrText = Qt::white;
    m_btnConnect.m_clrBorder = kBorder;
    m_btnConnect.m_bCustomTextColor = true;

    m_btnSave.AttachToDialog();
    m_btnSave.setText(LoadStringResource(IDS_SAVE_CHANGES));
    m_btnSave.m_bRound = true;
    m_btnSave.m_bUseImages = false;
    m_btnSave.m_clrBack = m_btnSave.m_clrHover = m_btnSave.m_clrPressed = kGreen;
    m_btnSave.m_clrBorder = kBorder;
    m_btnSave.m_clrText = Qt::white;
    m_btnSave.m_bCustomTextColor = true;

    m_btnNewVersion.AttachToDialog();
    m_btnNewVersion.m_bManualLayout = true;
    m_btnNewVersion.m_clrBack = m_btnNewVersion.m_clrPressed = kLight;
    m_btnNewVersion.m_clrHover = QColor(233, 233, 233);
    m_btnNewVersion.m_bRound = false;
    m_btnNewVersion.m_bCenterText = false;
    m_btnNewVersion.SetSize(level == 2 ? QSize(48, 22) : QSize(24, 11));
    m_btnNewVersion.AddIcon(m_hResInst, kBadge[level]);
    // Only when the point lies inside the button (SetIconPos refuses it otherwise).
    m_btnNewVersion.SetIconPos(Scaled(190 * m_scaleX), Scaled(3 * m_scaleY));
    // Starts hidden; nothing in this setup shows it.
    m_btnNewVersion.ShowWindow(SW_HIDE);

    m_btnMessage.AttachToDialog();
    m_btnMessage.Initialize(m_scaleX, m_scaleY);
    m_btnMessage.SetNoticeStyle(NOTICE_INFO);
}

// Loads each picture from the PNG resource for the current level. A label missing from the
// template, or an image that fails to load, leaves that control as it was.
void CMainDlg::InitImages() {
    const int level = ScaleLevelOf();
    const struct {
        UINT control;
        const UINT* ids;
    } pictures[] = {{IDC_MAIN_EMBLEM, kEmblem}, {IDC_MAIN_LOGO, kLogo},       {IDC_CLOCK, kClock},
                    {IDC_ABOUT_LOGO, kLogo},    {IDC_RECV_ARROW, kRecvArrow}, {IDC_SEND_ARROW, kSendArrow}};
    for (const auto& p : pictures) {
        auto* label = GetDlgItemAs<QLabel>(p.control);
        if (!label)
            continue;
        QImage image;
        CImageResource::Load(image, m_hResInst, p.ids[level], "PNG");
        if (!image.isNull()) {
            label->setPixmap(QPixmap::fromImage(image));
            label->resize(image.size()); // the picture at its real size
        }
    }
    // At any scale not near 1.0, the clock moves down 4 template units scaled by m_scaleY; at 1.5
    // that is Scaled(6).
    if (!Near(m_scaleX, 1.0))
        if (QWidget* clock = GetDlgItem(IDC_CLOCK))
            clock->move(clock->x(), clock->y() + Scaled(4 * m_scaleY));
    const int column = Scaled(171 * m_scaleX);
    // Centres the emblem and the user name in the sidebar: with a column of 171 and a 60-wide
    // emblem, x = 85 - 30 = 55.
    for (UINT id : {IDC_MAIN_EMBLEM, IDC_MAIN_USER})
        if (QWidget* w = GetDlgItem(id))
            w->move(column / 2 - w->width() / 2, w->y());
}

void CMainDlg::InitCtlText() {
    const QString company = LoadStringResource(IDS_COMPANY_NAME);
    SetDlgItemText(IDC_COMPANY, company);
    SetDlgItemText(IDC_COPYRIGHT, LoadStringResource(IDS_COPYRIGHT).replace(u"%s"_qs, company));
    m_strVersion = ReadProductVersion();
    if (!m_strVersion.isEmpty())
        SetDlgItemText(IDC_VERSION, LoadStringResource(IDS_VERSION).replace(u"%s"_qs, m_strVersion));

    // Only the part before the first '@' is shown: "abc@xyz" shows as "abc", and a name without
    // '@' shows whole.
    QString user = GetProfileString(kSettings, QStringLiteral("Username"), QString());
    if (const qsizetype at = user.indexOf(u'@'); at >= 0)
        user.truncate(at);
    SetDlgItemText(IDC_MAIN_USER, user);
    WriteLogAndShow(LoadStringResource(IDS_USER_LOGIN).replace(u"%s"_qs, user));
    WriteLogAndShow(QStringLiteral("Serial ") + GetDeviceSerial());
    NameRateLabels();
}

// Each password box gets m_font16 and the dialog's horizontal scale, so InitFonts must run first.
void CMainDlg::InitEditCtl() {
    for (CImageEdit* edit : {&m_editOldPassword, &m_editNewPassword, &m_editConfirmPassword}) {
        edit->AttachToDialog();
        edit->SetScale(m_scaleX);
        edit->setFont(m_font16);
        edit->m_bShowIcon = FALSE;
        edit->m_clrBorder = kBorder;
        edit->m_clrActiveBorder = kGreen;
        edit->m_strCue.clear(); // no cue: an empty box shows the inactive look
        edit->update();         // the frame drawn again with the new settings
    }
    // Each box is named by the label above it.
    const std::pair<UINT, UINT> labels[] = {{IDC_OLD_PASSWORD_LABEL, IDC_OLD_PASSWORD},
                                            {IDC_NEW_PASSWORD_LABEL, IDC_NEW_PASSWORD},
                                            {IDC_CONFIRM_PASSWORD_LABEL, IDC_CONFIRM_PASSWORD}};
    // setBuddy ties each label to its box: a screen reader can name the box by the label, and the
    // label's shortcut moves focus to it.
    for (const auto& [label, box] : labels)
        if (auto* l = GetDlgItemAs<QLabel>(label))
            l->setBuddy(GetDlgItem(box));
    if (QWidget* list = GetDlgItem(IDC_LOG_LIST))
        list->setAccessibleName(LoadStringResource(IDS_LOG));
}

// Each case makes the background transparent and returns the brush for the control's area. The
// text colour is set only when one is given, so the logo, arrows and clock keep the default. A
// null window is taken as id 0, and ids not listed go to CSkinDialog.
CtlBrush CMainDlg::OnCtlColor(CtlColorDC* pDC, QWidget* pWnd, UINT nCtlColor) {
    const UINT id = pWnd ? GetDlgCtrlID(pWnd) : 0;
    auto paint = [pDC](std::optional<QColor> text, QColor brush) -> CtlBrush {
        if (text)
            pDC->SetTextColor(*text);
        pDC->SetBkMode(TRANSPARENT);
        return brush;
    };
    switch (id) {
    case IDC_MAIN_USER:
    case IDC_MAIN_EMBLEM:
        return paint(QColor(Qt::white), m_brushGreen);
    case IDC_MAIN_LOGO:
    case IDC_RECV_ARROW:
    case IDC_SEND_ARROW:
    case IDC_CLOCK:
        return paint(std::nullopt, m_brushLight);
    case IDC_PAGE_TITLE:
    case IDC_OLD_PASSWORD_LABEL:
    case IDC_NEW_PASSWORD_LABEL:
    case IDC_CONFIRM_PASSWORD_LABEL:
    case IDC_LOG_LIST:
        return paint(kDarkText, m_brushLight);
    case IDC_RECV_RATE:
    case IDC_RECV_UNIT:
        return paint(kGreen, m_brushLight);
    case IDC_SEND_RATE:
    case IDC_SEND_UNIT:
        return paint(QColor(249, 72, 243), m_brushLight);
    case IDC_VERSION:
    case IDC_CHRONOMETER:
        return paint(QColor(153, 153, 153), m_brushLight);
    case IDC_COMPANY:
        return paint(QColor(58, 64, 59), m_brushLight);
    case IDC_COPYRIGHT:
        return paint(QColor(102, 102, 102), m_brushLight);
    default:
        return CSkinDialog::OnCtlColor(pDC, pWnd, nCtlColor);
    }
}

// Sign out has its own command. Any other id in the routed range falls through and does nothing.
void CMainDlg::OnNavigate(UINT id) {
    switch (id) {
    case IDC_NAV_HOME:
        SwitchPage(PAGE_HOME);
        break;
    case IDC_NAV_SETTING:
        SwitchPage(PAGE_SETTING);
        break;
    case IDC_NAV_LOG:
        SwitchPage(PAGE_LOG);
        break;
    default:
        break;
    }
}

// The frame's info box opens the About page.
void CMainDlg::OnInfo() {
    SwitchPage(PAGE_ABOUT);
}

// Minimising also hides the message notice.
void CMainDlg::OnMinimizeButton() {
    ShowWindow(SW_MINIMIZE);
    m_btnMessage.ShowWindow(SW_HIDE);
}

void CMainDlg::OnOK() {
    // The window has no default button, and Enter must never end it (that would end the program
    // with the tunnel up): on the Setting page Enter saves the password, elsewhere it does nothing.
    if (m_nCurPage == PAGE_SETTING)
        OnSavePassword();
}

void CMainDlg::OnCancel() {
    // Close button and Esc: the program keeps running in the tray. Without an icon the user can
    // reach (a desktop with no notification area, or the icon gone after a failed relaunch)
    // nothing could bring the window back, so it stays visible.
    ShowWindow(m_bTrayIcon && IsNotifyAreaAvailable() ? SW_HIDE : SW_SHOW);
}

// Another instance's request shows the window, even when it is hidden to the tray, and brings it
// to the front.
LRESULT CMainDlg::OnActivateInstance(WPARAM, LPARAM) {
    ShowWindow(SW_SHOW);
    SetForegroundWindow();
    return 0;
}

// Every id other than the two dial timers goes to OnUpgradeTimer, which gets the id to tell its
// own timers apart.
void CMainDlg::OnTimer(UINT_PTR id) {
    switch (id) {
    case TIMER_CONNECTING:
        OnConnectingTick();
        break;
    case TIMER_DIAL_TIMEOUT:
        OnDialTimeout();
        break;
    default:
        OnUpgradeTimer(id);
        break;
    }
}
