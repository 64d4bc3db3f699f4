/*
 * Drives the SMS step of sign-in, which runs on worker threads that post their outcomes back as
 * messages. Send copies the account data into m_smsInfo and starts the code request. An
 * SMS_REQUEST_BEGUN reply starts a one-second countdown that keeps Send locked, and a failure
 * unlocks it at once. Verify checks the typed code, starts the verification worker, and locks the
 * button until WM_SMS_VERIFY_RESULT arrives. A zero result ends the dialog with IDOK.
 */
#include "signin/CDlgPhoneAuth.h"

#include "common/DrawContext.h"
#include "common/ScaleLevel.h"
#include "core/Log.h"
#include "net/OutcomeDelivery.h"
#include "net/ResultText.h"
#include "net/ServiceEndpoints.h"
#include "net/ServiceStrings.h"
#include "platform/files/Profile.h"
#include "platform/time/WorkerThread.h"
#include "platform/ui/StringTable.h"
#include "signin/Discovery.h"
#include "signin/SigninMessages.h"
#include "signin/SigninStrings.h"
#include "signin/SmsThreads.h"

#include <QFontMetrics>

namespace {
const QColor kGreen(109, 188, 101);
const QColor kLocked(183, 183, 183);
const QColor kLabelText(60, 60, 60);
const QColor kFieldBorder(212, 223, 235);
// One icon per scale level, indexed by ScaleLevelOf(), which must return 0, 1 or 2.
const UINT kCodeIconByLevel[3] = {315, 317, 316};

// Read from the settings on every request, so both workers use whatever address is stored at that
// moment.
QString StoredAuthUrl() {
    return CurrentAuthUrl(GetProfileString(QStringLiteral("Settings"), QStringLiteral("AuthUrl"), QString()));
}
} // namespace

CDlgPhoneAuth::CDlgPhoneAuth(const QString& phoneNumber, const QString& userName, const QString& customerId,
                             const QString& password, QWidget* parent)
    : CSkinDialog(IDD_PHONE_AUTH, SKIN_LAYOUT_PLAIN_ALT, SKIN_CLOSE | SKIN_ICON, parent),
      m_strPhoneNumber(phoneNumber), m_strUsername(userName), m_strCustomerId(customerId),
      m_strPassword(password) {}

const MessageTable* CDlgPhoneAuth::GetMessageTable() const {
    // Built once and chained to the base table, so messages not listed here fall through to
    // CSkinDialog.
    static const MessageTable table(CSkinDialog::GetMessageTable(),
                                    {
                                        OnCommand(IDC_SMS_SEND, &CDlgPhoneAuth::OnSend),
                                        OnCommand(IDC_SMS_VERIFY, &CDlgPhoneAuth::OnVerify),
                                        OnMessage(WM_SMS_SEND_RESULT, &CDlgPhoneAuth::OnSendResult),
                                        OnMessage(WM_SMS_VERIFY_RESULT, &CDlgPhoneAuth::OnVerifyResult),
                                        OnTimerMessage(&CDlgPhoneAuth::OnTimer),
                                    });
    return &table;
}

// Returning the members makes the template's items these subclassed controls; other ids get the
// base's default control.
QWidget* CDlgPhoneAuth::CreateControl(const DialogItem& item) {
    switch (item.id) {
    case IDC_SMS_SEND:
        return &m_btnSend;
    case IDC_SMS_VERIFY:
        return &m_btnVerify;
    case IDC_SMS_CODE:
        return &m_editCode;
    case IDC_SMS_MESSAGE:
        return &m_btnMessage;
    default:
        return CSkinDialog::CreateControl(item);
    }
}

BOOL CDlgPhoneAuth::OnInitDialog() {
    CSkinDialog::OnInitDialog();
    m_fontTitle = FontWithLogHeight(GetDialogFont(), Scaled(17 * m_scaleY));
    m_fontBody = FontWithLogHeight(GetDialogFont(), Scaled(15 * m_scaleY));
    if (QWidget* title = GetDlgItem(IDC_SMS_TITLE)) {
        title->setFont(m_fontTitle);
        // The centred title's box is narrower than its text in the fonts we have: widen it about
        // its centre so the word is not cut.
        const int needed = QFontMetrics(m_fontTitle).horizontalAdvance(GetDlgItemText(IDC_SMS_TITLE)) + 4;
        if (needed > title->width()) {
            const QRect r = title->geometry();
            // For example, a 80-wide box starting at 100 has its centre at 139; a needed width of
            // 100 moves the left edge to 89, so the text stays centred.
            title->setGeometry(r.center().x() - needed / 2, r.y(), needed, r.height());
        }
    }

    SetDlgItemText(IDC_SMS_PHONE, MaskPhoneNumber(m_strPhoneNumber));
    m_btnSend.setText(QStringLiteral("Send"));
    m_btnVerify.setText(QStringLiteral("O K"));

    for (CImageButton* b : {&m_btnSend, &m_btnVerify}) {
        b->AttachToDialog();
        b->setFont(m_fontBody);
        b->m_clrBack = b->m_clrHover = b->m_clrPressed = b->m_clrBorder = kGreen;
        b->m_clrDisabled = kLocked;
        b->m_clrText = Qt::white;
        b->m_bCustomTextColor = true;
        b->m_bRound = true;
        b->m_nRadius = 3;
        b->m_bUseImages = false;
    }

    m_editCode.AttachToDialog();
    m_editCode.SetScale(m_scaleX);
    m_editCode.setFont(m_fontBody);
    m_editCode.m_strCue = LoadStringResource(IDS_CUE_VERIFICATION_CODE);
    // The cue is real text in the box, and m_bShowingCue tells it apart from a typed code;
    // OnVerify relies on that flag.
    m_editCode.setText(m_editCode.m_strCue);
    m_editCode.m_bShowingCue = TRUE;
    m_editCode.m_nRadius = 3;
    m_editCode.m_clrBorder = m_editCode.m_clrActiveBorder = kFieldBorder;
    m_editCode.m_clrBack = Qt::white;
    m_editCode.m_nIconSize = 12;
    m_editCode.m_bGlow = FALSE;
    const UINT icon = kCodeIconByLevel[ScaleLevelOf()];
    m_editCode.SetIcons(icon, icon);

    m_btnMessage.AttachToDialog();
    m_btnMessage.Initialize(m_scaleX, m_scaleY);
    m_btnMessage.SetNoticeStyle(NOTICE_ERROR);

    // The box shows an icon where a label would be: this is what a screen reader says for it.
    m_editCode.setAccessibleName(QStringLiteral("Verification code"));
    // Tab follows the reading order, the code first (the template lists the OK button first).
    QWidget::setTabOrder(&m_editCode, &m_btnSend);
    QWidget::setTabOrder(&m_btnSend, &m_btnVerify);
    return TRUE;
}

void CDlgPhoneAuth::ShowError(const QString& text) {
    m_btnMessage.ShowNotice(text, NOTICE_ERROR);
}

void CDlgPhoneAuth::OnOK() {
    OnVerify();
}

void CDlgPhoneAuth::OnSend() {
    // Each request costs the customer an SMS: the button locks with the press, not with the
    // worker's first message, so a second press before it arrives asks for nothing.
    if (!m_btnSend.isEnabled())
        return;
    m_btnSend.setEnabled(false);
    m_btnSend.m_clrBorder = kLocked;
    m_btnSend.update();
    m_btnMessage.ShowWindow(SW_HIDE);
    // Cleared first so a code and password left over from an earlier verification are not sent
    // with the code request.
    m_smsInfo = SMS_INFO{};
    m_smsInfo.strCustomerId = m_strCustomerId;
    m_smsInfo.strUsername = m_strUsername;
    // The code request goes to an address derived from the stored sign-in address, while
    // verification posts to that address itself.
    m_smsInfo.strUrl = SmsCodeUrl(StoredAuthUrl());
    m_smsInfo.strPhoneNumber = m_strPhoneNumber;
    m_smsInfo.hWnd = GetSafeHwnd();
    // The lambda captures a copy, so the worker keeps its own data even if a later press rewrites
    // m_smsInfo.
    if (!WorkerThread::Start([info = m_smsInfo] { SmsCodeThreadProc(info); })) {
        UnlockSend(); // no outcome will come to unlock it
        ShowError(LoadStringResource(IDS_CANNOT_START_THREAD));
    }
}

LRESULT CDlgPhoneAuth::OnSendResult(WPARAM wParam, LPARAM lParam) {
    const DWORD code = static_cast<DWORD>(wParam);
    // The worker reports that the request has begun before the final result, and the 60-second
    // lock starts then. The timer fires once a second.
    if (code == SMS_REQUEST_BEGUN) {
        m_btnSend.setEnabled(false);
        m_btnSend.m_clrBorder = kLocked;
        m_nCountdown = 60;
        SetTimer(TIMER_SMS_COUNTDOWN, 1000);
    } else if (code == 0) {
        WriteLog(QStringLiteral("Get SMS successfully"));
    } else {
        // A failed send stops the countdown and unlocks Send at once, so the user can retry
        // without waiting.
        KillTimer(TIMER_SMS_COUNTDOWN);
        UnlockSend();
        // Only the last row of the common rule: the server's text, else the code.
        const QString text = OutcomeText(lParam);
        ShowError(text.isEmpty() ? FormatStringResource(IDS_UNKNOWN_ERROR_CODE, code) : text);
    }
    return 0;
}

void CDlgPhoneAuth::UnlockSend() {
    m_btnSend.setEnabled(true);
    m_btnSend.setText(QStringLiteral("Send"));
    m_btnSend.m_clrBorder = kGreen;
    m_btnSend.update();
}

void CDlgPhoneAuth::OnTimer(UINT_PTR id) {
    if (id != TIMER_SMS_COUNTDOWN)
        return;
    // Traced: the first tick shows "60s" and leaves 59, and so on down. The tick after "1s" finds
    // 0 and unlocks, about 61 seconds after the request began.
    if (m_nCountdown > 0) {
        m_btnSend.setText(QStringLiteral("%1s").arg(m_nCountdown));
        --m_nCountdown;
        return;
    }
    UnlockSend();
    KillTimer(TIMER_SMS_COUNTDOWN);
}

void CDlgPhoneAuth::OnVerify() {
    if (!m_btnVerify.isEnabled())
        return; // Enter while a verification runs
    m_btnMessage.ShowWindow(SW_HIDE);
    m_strCode = m_editCode.m_bShowingCue ? QString() : m_editCode.text();
    // The second test also catches a box whose flag is off but whose text still equals the cue.
    if (m_strCode.isEmpty() || m_strCode == LoadStringResource(IDS_CUE_VERIFICATION_CODE)) {
        ShowError(LoadStringResource(IDS_INPUT_VERIFICATION));
        return;
    }
    m_smsInfo = SMS_INFO{};
    m_smsInfo.strCustomerId = m_strCustomerId;
    m_smsInfo.strUsername = m_strUsername;
    m_smsInfo.strUrl = StoredAuthUrl();
    m_smsInfo.strPhoneNumber = m_strPhoneNumber;
    m_smsInfo.strCode = m_strCode;
    m_smsInfo.strPassword = m_strPassword;
    m_smsInfo.hWnd = GetSafeHwnd();
    // Unlike Send, Verify locks only after the worker has started, so a failed start needs no
    // unlock.
    if (!WorkerThread::Start([info = m_smsInfo] { SmsVerifyThreadProc(info); })) {
        // No outcome will come to enable it again, so the button stays usable for a retry.
        ShowError(LoadStringResource(IDS_CANNOT_START_THREAD));
        return;
    }
    m_btnVerify.EnableKeepingFocus(false);
    m_btnVerify.m_clrBorder = kLocked;
    m_btnVerify.update();
}

LRESULT CDlgPhoneAuth::OnVerifyResult(WPARAM wParam, LPARAM lParam) {
    // Every outcome unlocks Verify, so a wrong code can be corrected and sent again.
    m_btnVerify.EnableKeepingFocus(true);
    m_btnVerify.m_clrBorder = kGreen;
    m_btnVerify.update();
    const DWORD code = static_cast<DWORD>(wParam);
    // SMS_VERIFIED_WITHOUT_TOKEN is shown as an unknown code, since the dialog can end with OK
    // only once a token is stored. Other codes go through ResultText together with the server's
    // text.
    if (code == 0)
        EndDialog(IDOK);
    else if (code == SMS_VERIFIED_WITHOUT_TOKEN)
        ShowError(FormatStringResource(IDS_UNKNOWN_ERROR_CODE, code));
    else
        ShowError(ResultText(code, OutcomeText(lParam)));
    return 0;
}

CtlBrush CDlgPhoneAuth::OnCtlColor(CtlColorDC* pDC, QWidget* pWnd, UINT nCtlColor) {
    // The title and phone labels get dark text on a white brush; all other controls keep the
    // skin's colours.
    if (pWnd && (pWnd == GetDlgItem(IDC_SMS_TITLE) || pWnd == GetDlgItem(IDC_SMS_PHONE))) {
        pDC->SetBkMode(TRANSPARENT);
        pDC->SetTextColor(kLabelText);
        return m_brushWhite;
    }
    return CSkinDialog::OnCtlColor(pDC, pWnd, nCtlColor);
}
