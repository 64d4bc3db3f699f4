// The main window's pages: which controls each page shows, the navigation button drawn pressed
// for the current page, and the About page's two layouts.
#include "mainwnd/CMainDlg.h"

#include "common/ScaleLevel.h"
#include "common/ToolkitAccessible.h"
#include "mainwnd/MainStrings.h"
#include "platform/ui/StringTable.h"

#include <QFontMetrics>
#include <QListWidget>

namespace {

// The clock and chronometer are left out of this group because they are shown only while
// connected; the Home case below handles them.
const UINT kHomeGroup[] = {IDC_MAIN_LOGO, IDC_RECV_RATE, IDC_RECV_UNIT,  IDC_SEND_RATE,
                           IDC_SEND_UNIT, IDC_CONNECT,   IDC_RECV_ARROW, IDC_SEND_ARROW};
// The Setting, Log and About groups all share IDC_PAGE_TITLE, so hiding any of them hides the
// title until the target page's group shows it again.
const UINT kSettingGroup[] = {
    IDC_PAGE_TITLE,   IDC_OLD_PASSWORD_LABEL, IDC_NEW_PASSWORD_LABEL, IDC_CONFIRM_PASSWORD_LABEL,
    IDC_OLD_PASSWORD, IDC_NEW_PASSWORD,       IDC_CONFIRM_PASSWORD,   IDC_SAVE_PASSWORD};
const UINT kLogGroup[] = {IDC_PAGE_TITLE, IDC_LOG_LIST};
const UINT kAboutGroup[] = {IDC_PAGE_TITLE, IDC_ABOUT_LOGO, IDC_VERSION, IDC_COMPANY, IDC_COPYRIGHT};

} // namespace

// Navigation button i is drawn pressed only when page equals i, so the order of nav must follow
// the page numbering; any other page value leaves all four unpressed.
void CMainDlg::SwitchPage(int page, bool clear) {
    m_nCurPage = page;
    CImageButton* nav[4] = {&m_btnHome, &m_btnSetting, &m_btnLog, &m_btnSignOut};
    for (int i = 0; i < 4; ++i) {
        // The change is announced only when the look actually flips, so a screen reader hears
        // nothing on a repeated switch; every button is still repainted.
        if (nav[i]->m_bPressedLook != (i == page)) {
            nav[i]->m_bPressedLook = i == page;
            AnnounceCheckedChange(nav[i]);
        }
        nav[i]->update();
    }

    auto show = [this](std::span<const UINT> ids, bool visible) {
        for (UINT id : ids)
            if (QWidget* w = GetDlgItem(id))
                w->setVisible(visible);
    };
    // Each group sets the title before it shows or hides, so the visible title always belongs to
    // the visible page: the other groups are hidden first, then page p's is shown.
    auto group = [&](int p, bool visible) {
        switch (p) {
        case PAGE_HOME:
            show(kHomeGroup, visible);
            // When Home is shown while not connected, the clock and chronometer keep whatever
            // visibility they had; they are hidden only when Home itself is hidden.
            if (visible && m_nConnState == CONN_CONNECTED) {
                show(std::initializer_list<UINT>{IDC_CLOCK, IDC_CHRONOMETER}, true);
            } else if (!visible) {
                show(std::initializer_list<UINT>{IDC_CLOCK, IDC_CHRONOMETER}, false);
            }
            break;
        case PAGE_SETTING:
            SetDlgItemText(IDC_PAGE_TITLE, LoadStringResource(IDS_CHANGE_PASSWORD));
            show(kSettingGroup, visible);
            break;
        case PAGE_LOG:
            SetDlgItemText(IDC_PAGE_TITLE, LoadStringResource(IDS_LOG));
            show(kLogGroup, visible);
            if (visible)
                if (auto* list = GetDlgItemAs<QListWidget>(IDC_LOG_LIST)) {
                    // The widest line decides how far the list scrolls sideways.
                    const QFontMetrics metrics(list->font());
                    // Every visit rescans all lines, and m_nLogExtent only ever grows, so clearing
                    // lines would not narrow the sideways scroll.
                    for (int i = 0; i < list->count(); ++i)
                        m_nLogExtent =
                            std::max(m_nLogExtent, metrics.horizontalAdvance(list->item(i)->text()));
                }
            break;
        case PAGE_ABOUT:
            SetDlgItemText(IDC_PAGE_TITLE, LoadStringResource(IDS_ABOUT));
            show(kAboutGroup, visible);
            // The new-version button is not in kAboutGroup, so it is shown or hidden here and in
            // LayoutAboutPage rather than by show.
            if (visible)
                LayoutAboutPage(IsUpdateKnown());
            else
                m_btnNewVersion.ShowWindow(SW_HIDE);
            break;
        default:
            break;
        }
    };
    // A page outside these four, such as the sign-out page, hides all four groups and then shows
    // nothing through group.
    for (int p : {PAGE_HOME, PAGE_SETTING, PAGE_LOG, PAGE_ABOUT})
        if (p != page)
            group(p, false);
    group(page, true);

    // The password boxes are emptied only when clearing toward Home or Log; switching to Setting
    // or About keeps what was typed.
    if (clear && (page == PAGE_HOME || page == PAGE_LOG))
        for (CImageEdit* edit : {&m_editOldPassword, &m_editNewPassword, &m_editConfirmPassword})
            edit->clear();
    // The notice bar is hidden on every switch, whatever page is chosen.
    m_btnMessage.ShowWindow(SW_HIDE);
    if (clear) {
        // Only the area right of the navigation column is repainted, which is where OnPaint draws
        // each page's lines.
        const int column = Scaled(171 * m_scaleX);
        update(QRect(column, 0, width() - column, height()));
    }
}

void CMainDlg::LayoutAboutPage(bool updateKnown) {
    const int y0 = Scaled(180 * m_scaleY);
    auto k = [this](int value) { return Scaled(value * m_scaleY); };
    auto top = [this](UINT id, int y) {
        if (QWidget* w = GetDlgItem(id))
            w->move(w->x(), y);
    };
    if (updateKnown) {
        top(IDC_NEW_VERSION, y0 - k(35));
        m_btnNewVersion.ShowWindow(SW_SHOW);
        top(IDC_ABOUT_LOGO, y0 - k(90));
        top(IDC_VERSION, y0 - k(55));
    } else {
        m_btnNewVersion.ShowWindow(SW_HIDE);
        top(IDC_ABOUT_LOGO, y0 - k(70));
        top(IDC_VERSION, y0 - k(30));
    }
    top(IDC_COMPANY, y0 + k(15));
    top(IDC_COPYRIGHT, y0 + k(40));
}
