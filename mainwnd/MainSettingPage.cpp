// The Setting page's password change: the Save button checks the three boxes here on the
// window's thread, the worker (ChangePassword.cpp) talks to the service, and its result comes
// back as WM_PASSWORD_RESULT to be shown in the notice bar.
#include "mainwnd/CMainDlg.h"

#include "common/ToolkitAccessible.h"
#include "mainwnd/ChangePassword.h"
#include "mainwnd/MainStrings.h"
#include "net/ServiceStrings.h"
#include "platform/ui/StringTable.h"

void CMainDlg::OnSavePassword() {
    m_btnMessage.ShowWindow(SW_HIDE);
    const QString oldPassword = GetDlgItemText(IDC_OLD_PASSWORD);
    const QString newPassword = GetDlgItemText(IDC_NEW_PASSWORD);
    const QString confirmation = GetDlgItemText(IDC_CONFIRM_PASSWORD);
    const QString failure = CheckPasswordChange(oldPassword, newPassword, confirmation);
    if (!failure.isEmpty()) {
        m_btnMessage.ShowNotice(failure, NOTICE_ERROR);
        return;
    }
    m_strOldPassword = oldPassword;
    m_strNewPassword = newPassword;
    // The worker owns its copy: the window may close (or Save again) while the request runs.
    auto record =
        std::make_shared<const PASSWORD_CHANGE>(PASSWORD_CHANGE{m_strOldPassword, m_strNewPassword});
    if (!WorkerThread::Start([record] { ChangePasswordThreadProc(record); })) {
        // Only the text changes: the bar keeps the style, size and place it had.
        m_btnMessage.setText(LoadStringResource(IDS_CANNOT_START_THREAD));
        m_btnMessage.ShowWindow(SW_SHOW);
        AnnounceNameChange(&m_btnMessage);
    }
}

LRESULT CMainDlg::OnPasswordResult(WPARAM wParam, LPARAM lParam) {
    if (wParam == PASSWORD_CHANGED) {
        m_btnMessage.ShowNotice(IDS_PASSWORD_CHANGED, NOTICE_SUCCESS);
    } else if (wParam == PASSWORD_CHANGE_FAILED) {
        const QString key = lParam ? *reinterpret_cast<const QString*>(lParam) : QString();
        // The service's key is shown as it came; an empty key would show an empty bar, so it
        // counts as none.
        if (!key.isEmpty())
            m_btnMessage.ShowNotice(key, NOTICE_ERROR);
        else
            m_btnMessage.ShowNotice(IDS_CANNOT_RESOLVE_SERVER, NOTICE_ERROR);
    }
    return 0;
}
