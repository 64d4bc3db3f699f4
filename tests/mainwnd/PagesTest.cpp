// The main window's pages and looks: which controls each page shows, the titles, the password
// boxes cleared on leaving Setting, the About layouts, the pictures by scale, the stored position,
// hiding on Esc and showing again on the activation message, and the Home picture file.
#include "MainWndTestSupport.h"

#include "platform/ui/ScreenDpi.h"

#include <QLabel>
#include <QTest>

using namespace mainwndtest;

namespace {

// Each test opens a TestMainDlg through MainWndFixture::Open, which makes it the main window and
// creates it, so it starts connecting with workers that do nothing. The test then drives it by
// calling its members or sending it window messages, checks controls, pixels or the log, and
// destroys it. Tests that change the scale set a DPI override before creating each window and set
// it back to 0, 0 after their loop. Tables of rows list the cases, and each expectation streams
// the row's key so that a failure names its case.
class Pages : public MainWndFixture {};

// Qt's isVisible is true only when the widget and every ancestor are shown, so this also depends
// on the window itself being visible.
bool Shown(CMainDlg& dlg, UINT id) {
    return dlg.GetDlgItem(id)->isVisible();
}

TEST_F(Pages, EachPageShowsItsGroupAndTitle) {
    TestMainDlg dlg;
    Open(dlg);
    const UINT home[] = {IDC_MAIN_LOGO, IDC_RECV_RATE, IDC_RECV_UNIT,  IDC_SEND_RATE,
                         IDC_SEND_UNIT, IDC_CONNECT,   IDC_RECV_ARROW, IDC_SEND_ARROW};
    const UINT setting[] = {IDC_OLD_PASSWORD_LABEL, IDC_NEW_PASSWORD_LABEL, IDC_CONFIRM_PASSWORD_LABEL,
                            IDC_OLD_PASSWORD,       IDC_NEW_PASSWORD,       IDC_CONFIRM_PASSWORD,
                            IDC_SAVE_PASSWORD};
    const UINT about[] = {IDC_ABOUT_LOGO, IDC_VERSION, IDC_COMPANY, IDC_COPYRIGHT};
    // One row per page: the page, its title text or null, the controls only that page shows, and
    // which of the four navigation buttons looks pressed, in the order of nav below.
    const struct {
        int page;
        const char* title; // null: no title shown
        std::span<const UINT> shown;
        bool pressed[4];
    } rows[] = {
        {PAGE_SETTING, "Change Password", setting, {false, true, false, false}},
        {PAGE_LOG, "Log", std::span<const UINT>(), {false, false, true, false}},
        {PAGE_ABOUT, "About", about, {false, false, false, false}},
        {PAGE_HOME, nullptr, home, {true, false, false, false}},
    };
    // For each page, every row's controls must be shown exactly when that row is the current page;
    // on Log, for example, the Setting boxes and the About labels are all hidden.
    for (const auto& row : rows) {
        dlg.SwitchPage(row.page);
        EXPECT_EQ(dlg.m_nCurPage, row.page);
        for (const auto& other : rows) {
            for (UINT id : other.shown)
                EXPECT_EQ(Shown(dlg, id), other.page == row.page) << row.page << " control " << id;
        }
        // The log list is in no row's span because Log's span is empty, so it is checked on its
        // own here.
        EXPECT_EQ(Shown(dlg, IDC_LOG_LIST), row.page == PAGE_LOG) << row.page;
        EXPECT_EQ(Shown(dlg, IDC_PAGE_TITLE), row.title != nullptr) << row.page;
        if (row.title) {
            EXPECT_EQ(Text(dlg, IDC_PAGE_TITLE), row.title);
        }
        // Same order as each row's pressed flags; About presses none of them.
        CImageButton* nav[4] = {&dlg.m_btnHome, &dlg.m_btnSetting, &dlg.m_btnLog, &dlg.m_btnSignOut};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(nav[i]->m_bPressedLook, row.pressed[i]) << row.page << " button " << i;
    }
    // The navigation buttons and the information caption button switch pages by command.
    dlg.m_btnLog.click();
    EXPECT_EQ(dlg.m_nCurPage, PAGE_LOG);
    // The caption button is driven by the WM_COMMAND it sends.
    SendMessage(dlg.GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(ID_SKIN_INFO, 0), 0);
    EXPECT_EQ(dlg.m_nCurPage, PAGE_ABOUT);
    dlg.m_btnHome.click();
    EXPECT_EQ(dlg.m_nCurPage, PAGE_HOME);
    dlg.DestroyWindow();
}

TEST_F(Pages, LeavingSettingForHomeOrLogClearsThePasswordBoxes) {
    TestMainDlg dlg;
    Open(dlg);
    auto fill = [&] {
        for (CImageEdit* e : {&dlg.m_editOldPassword, &dlg.m_editNewPassword, &dlg.m_editConfirmPassword})
            e->setText("Secret-1");
    };
    dlg.SwitchPage(PAGE_SETTING);
    fill();
    // What the box shows must differ from the text it holds, so the content is masked.
    for (CImageEdit* e : {&dlg.m_editOldPassword, &dlg.m_editNewPassword, &dlg.m_editConfirmPassword})
        EXPECT_NE(e->displayText(), "Secret-1") << "a password box hides what it holds";
    // About and Setting itself keep the boxes' text; only Home and Log clear it.
    dlg.SwitchPage(PAGE_ABOUT);
    EXPECT_EQ(dlg.m_editNewPassword.text(), "Secret-1") << "About keeps them";
    dlg.SwitchPage(PAGE_SETTING);
    EXPECT_EQ(dlg.m_editOldPassword.text(), "Secret-1") << "Setting keeps them";
    // Refilled before each leave, since the previous leave to Home has already emptied the boxes.
    for (int page : {PAGE_HOME, PAGE_LOG}) {
        dlg.SwitchPage(PAGE_SETTING);
        fill();
        dlg.SwitchPage(page);
        for (CImageEdit* e : {&dlg.m_editOldPassword, &dlg.m_editNewPassword, &dlg.m_editConfirmPassword})
            EXPECT_TRUE(e->text().isEmpty()) << page;
    }
    // Every switch hides the notice bar.
    dlg.m_btnMessage.ShowNotice(QStringLiteral("Something"), NOTICE_ERROR);
    dlg.SwitchPage(PAGE_SETTING);
    EXPECT_FALSE(dlg.m_btnMessage.isVisible());
    dlg.DestroyWindow();
}

TEST_F(Pages, AboutLayoutWithAndWithoutAKnownUpdate) {
    for (int dpi : {96, 144}) {
        SetDpiOverride(dpi, dpi);
        TestMainDlg dlg;
        Open(dlg);
        dlg.SwitchPage(PAGE_ABOUT);
        // Positions scale by dpi/96 and are truncated: at 144 DPI s is 1.5, y0 is 270 and k(70) is
        // 105, so the logo's top is 165.
        const double s = dpi / 96.0;
        const int y0 = static_cast<int>(180 * s);
        auto k = [s](int v) { return static_cast<int>(v * s); };
        auto top = [&](UINT id) { return dlg.GetDlgItem(id)->y(); };
        EXPECT_FALSE(Shown(dlg, IDC_NEW_VERSION));
        EXPECT_EQ(top(IDC_ABOUT_LOGO), y0 - k(70));
        EXPECT_EQ(top(IDC_VERSION), y0 - k(30));
        EXPECT_EQ(top(IDC_COMPANY), y0 + k(15));
        EXPECT_EQ(top(IDC_COPYRIGHT), y0 + k(40));
        // The build's four numbers without the last.
        EXPECT_EQ(Text(dlg, IDC_VERSION),
                  "Version " + QStringLiteral(QUORVANE_TEST_VERSION).section(u'.', 0, 2));
        EXPECT_EQ(Text(dlg, IDC_COMPANY), "Orvix Networks");
        EXPECT_TRUE(Text(dlg, IDC_COPYRIGHT).contains("Orvix Networks"));

        dlg.LayoutAboutPage(true);
        EXPECT_TRUE(Shown(dlg, IDC_NEW_VERSION));
        EXPECT_EQ(top(IDC_NEW_VERSION), y0 - k(35));
        EXPECT_EQ(top(IDC_ABOUT_LOGO), y0 - k(90));
        EXPECT_EQ(top(IDC_VERSION), y0 - k(55));
        EXPECT_EQ(top(IDC_COMPANY), y0 + k(15));
        EXPECT_EQ(top(IDC_COPYRIGHT), y0 + k(40));
        // Leaving About hides the update button with the page.
        dlg.SwitchPage(PAGE_HOME);
        EXPECT_FALSE(Shown(dlg, IDC_NEW_VERSION));
        dlg.DestroyWindow();
    }
    // Sets the override back to 0, 0 after the loop, as each scaled test here does.
    SetDpiOverride(0, 0);
}

TEST_F(Pages, PicturesAndHomeFileFollowTheScale) {
    // At 120 DPI the 96 DPI pictures and sizes still apply, so the pictures change in steps, not
    // in proportion to the scale.
    const struct {
        int dpi;
        int emblem;
        int arrow;
        const char* file;
    } rows[] = {{96, 48, 9, "res/anim.png"},
                {120, 48, 9, "res/anim.png"},
                {144, 75, 13, "res/anim15.png"},
                {192, 100, 16, "res/anim2x.png"}};
    for (const auto& row : rows) {
        SetDpiOverride(row.dpi, row.dpi);
        TestMainDlg dlg;
        Open(dlg);
        EXPECT_EQ(dlg.HomePictureName(), row.file) << row.dpi;
        auto* emblem = dlg.GetDlgItemAs<QLabel>(IDC_MAIN_EMBLEM);
        EXPECT_EQ(emblem->pixmap().width(), row.emblem) << row.dpi;
        EXPECT_EQ(dlg.GetDlgItemAs<QLabel>(IDC_RECV_ARROW)->pixmap().width(), row.arrow) << row.dpi;
        // The emblem and the user name are centred in the column.
        const int column = static_cast<int>(171 * row.dpi / 96.0);
        EXPECT_EQ(emblem->x(), column / 2 - emblem->width() / 2) << row.dpi;
        // The navigation buttons are as wide as the column.
        EXPECT_EQ(dlg.m_btnHome.width(), column) << row.dpi;
        dlg.DestroyWindow();
    }
    SetDpiOverride(0, 0);
}

TEST_F(Pages, MissingHomePictureIsLoggedAtEachPaint) {
    TestMainDlg dlg;
    Open(dlg);
    // Set after Open, so the paints below look for the Home picture in an empty directory.
    dlg.m_strProgramFolder = testenv::MakeDir("no-pictures") + "/";
    QImage image(dlg.size(), QImage::Format_ARGB32);
    dlg.render(&image);
    dlg.render(&image);
    // Two renders must give at least two lines: the missing file is logged on each paint, not
    // once; other lines may add to the count.
    EXPECT_GE(CountLog("No png loaded"), 2);
    // The page is drawn without it: the line under the rates is still there.
    const int y = static_cast<int>(120 * dlg.m_scaleY);
    EXPECT_EQ(image.pixelColor(dlg.width() - 20, y), QColor(212, 223, 235));
    dlg.DestroyWindow();
}

TEST_F(Pages, StoredPositionIsUsedOnlyWhenBothArePositive) {
    const struct {
        int x;
        int y;
        bool moved;
    } rows[] = {{300, 200, true}, {0, 200, false}, {300, -5, false}};
    for (const auto& row : rows) {
        // Written before the dialog is created, so that creation can read them.
        WriteProfileInt("Settings", "X", row.x);
        WriteProfileInt("Settings", "Y", row.y);
        TestMainDlg dlg;
        Open(dlg);
        EXPECT_EQ(dlg.pos() == QPoint(row.x, row.y), row.moved) << row.x << "," << row.y;
        dlg.DestroyWindow();
    }
}

TEST_F(Pages, EscAndCloseButtonHideTheActivationMessageShowsAgain) {
    // Registered before the window exists; posting it to HWND_BROADCAST must then reach the hidden
    // main window.
    WM_ACTIVATE_INSTANCE = RegisterWindowMessage(QString::fromUtf16(kInstanceName));
    TestMainDlg dlg;
    Open(dlg);
    ASSERT_TRUE(dlg.isVisible());
    QTest::keyClick(&dlg, Qt::Key_Escape);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.m_nConnState, CONN_CONNECTING) << "hiding changes nothing else";
    PostMessage(HWND_BROADCAST, WM_ACTIVATE_INSTANCE, 0, 0);
    // The message is posted, not sent, so the event loop must run until the window shows.
    EXPECT_TRUE(RunUntil([&] { return dlg.isVisible(); }));
    SendMessage(dlg.GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0); // the close caption button
    EXPECT_FALSE(dlg.isVisible());

    // The minimise caption button also hides the notice bar.
    dlg.ShowWindow(SW_SHOW);
    dlg.m_btnMessage.ShowNotice(QStringLiteral("Something"), NOTICE_ERROR);
    SendMessage(dlg.GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(ID_SKIN_MINIMIZE, 0), 0);
    EXPECT_FALSE(dlg.m_btnMessage.isVisible());
    dlg.DestroyWindow();
}

TEST_F(Pages, LogListTakesEveryShownLineAndItsWidth) {
    TestMainDlg dlg;
    Open(dlg);
    QCoreApplication::processEvents();
    auto* list = dlg.GetDlgItemAs<QListWidget>(IDC_LOG_LIST);
    // Lines logged while opening are already in before.
    const int before = list->count();
    const QString wide = QString(300, u'W');
    WriteLogAndShow(wide);
    // Of the three lines here only the one written to be shown adds an item: WriteLog reaches the
    // file only and the empty WM_LOG_LINE adds nothing.
    WriteLog(QStringLiteral("file only"));
    const QString empty;
    SendMessage(dlg.GetSafeHwnd(), WM_LOG_LINE, 0, reinterpret_cast<LPARAM>(&empty));
    QCoreApplication::processEvents();
    ASSERT_EQ(list->count(), before + 1);
    EXPECT_TRUE(list->item(before)->text().endsWith(wide));
    // The item must not keep a trailing line break from the record.
    EXPECT_FALSE(list->item(before)->text().endsWith(u'\n'));
    // m_nLogExtent must cover at least the widest line's width in the list's font; 300 W's make it
    // grow.
    EXPECT_GE(dlg.m_nLogExtent, QFontMetrics(list->font()).horizontalAdvance(wide));
    dlg.DestroyWindow();
}

TEST_F(Pages, TheLongestTitleReadsWholeAtEveryScale) {
    for (int dpi : {96, 120, 144, 192}) {
        SetDpiOverride(dpi, dpi);
        TestMainDlg dlg;
        Open(dlg);
        dlg.SwitchPage(PAGE_SETTING);
        auto* title = dlg.GetDlgItemAs<QLabel>(IDC_PAGE_TITLE);
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->text(), "Change Password");
        // At each scale the label must be at least as wide as its text and must not wrap, so
        // Change Password is never cut.
        EXPECT_GE(title->width(), QFontMetrics(title->font()).horizontalAdvance(title->text())) << dpi;
        EXPECT_FALSE(title->wordWrap()) << dpi;
    }
    SetDpiOverride(0, 0);
}

} // namespace
