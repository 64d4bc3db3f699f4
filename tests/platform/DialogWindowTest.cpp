// Dialogs from templates: layout in dialog units at a given DPI, modal runs with end codes,
// controls by id, commands from controls; menus and picture resources by id.
#include "WindowTestSupport.h"
#include "support/TestEnv.h"

#include "platform/ui/DialogWindow.h"
#include "platform/ui/PopupMenu.h"
#include "platform/ui/ResourceTables.h"
#include "platform/ui/ScreenDpi.h"
#include "platform/ui/WindowStyles.h"

#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Control rows give id, kind, rectangle in dialog units (x, y, width, height), styles and text.
// The tests read the styles back as widget state: ES_PASSWORD on 1032 gives password echo,
// WS_DISABLED makes 1042 disabled and NOT_VISIBLE makes 1040 hidden. Id 1 is the button whose
// command ends the run with IDOK.
const DialogItem kItems[] = {
    {1030, ControlKind::Edit, {132, 87, 136, 20}, ES_AUTOHSCROLL | WS_TABSTOP, u""},
    {1032, ControlKind::Edit, {132, 150, 136, 20}, ES_PASSWORD | ES_AUTOHSCROLL | WS_TABSTOP, u""},
    {1, ControlKind::Button, {132, 183, 136, 20}, BS_OWNERDRAW | WS_TABSTOP, u"Login"},
    {1034, ControlKind::Picture, {22, 15, 15, 13}, SS_BITMAP, nullptr},
    {1042, ControlKind::Button, {115, -8, 173, 23}, BS_OWNERDRAW | WS_DISABLED, u""},
    {1040, ControlKind::ListBox, {125, 39, 265, 183}, WS_VSCROLL | WS_HSCROLL | NOT_VISIBLE, nullptr},
};
// Template 900 is the one TestDialog opens by default: a 400 x 231 dialog-unit frame whose 8 point
// face sets the font size checked in the layout test.
const DialogTemplate kTemplate = {900,   {0, 0, 400, 231}, WS_POPUP | WS_SYSMENU, 0, u"", u"MS Shell Dlg", 8,
                                  kItems};
const DialogTemplate* const kTemplates[] = {&kTemplate};

// Its hooks let each test act at creation, at initialization and on WM_USER + 1, and commands
// records, in order, the control commands that the message table routed.
class TestDialog : public DialogWindow {
public:
    explicit TestDialog(UINT id = 900) : DialogWindow(id) {}
    std::function<void(TestDialog&)> onInit;
    std::function<LRESULT(TestDialog&, WPARAM)> onUser;
    std::function<LRESULT(TestDialog&)> onCreate;
    std::vector<UINT> commands;

protected:
    // The table is chained to the base table so the base entries stay active, and it is static, so
    // it is built once and shared by every TestDialog. EN_CHANGE is routed only when it comes from
    // edit 1030.
    const MessageTable* GetMessageTable() const override {
        static const MessageTable table(DialogWindow::GetMessageTable(),
                                        {
                                            OnMessage(WM_CREATE, &TestDialog::OnCreate),
                                            OnMessage(WM_USER + 1, &TestDialog::OnUser1),
                                            OnCommand(1, &TestDialog::OnLogin),
                                            OnNotify(EN_CHANGE, 1030, &TestDialog::OnCustomerChange),
                                        });
        return &table;
    }
    // The base handler runs first and the test hook after it, and an empty hook is skipped.
    BOOL OnInitDialog() override {
        DialogWindow::OnInitDialog();
        if (onInit)
            onInit(*this);
        return TRUE;
    }

private:
    // With no hook the result is 0; a hook that returns -1 is how the refusal test makes creation
    // fail.
    LRESULT OnCreate(WPARAM, LPARAM) { return onCreate ? onCreate(*this) : 0; }
    LRESULT OnUser1(WPARAM wp, LPARAM) { return onUser ? onUser(*this, wp) : 0; }
    // Records id 1 and ends the run with IDOK, so a click makes DoModal return IDOK and leaves 1
    // as the last entry in commands.
    void OnLogin() {
        commands.push_back(1);
        EndDialog(IDOK);
    }
    void OnCustomerChange() { commands.push_back(1030); }
};

// SetUp installs the templates for each test. TearDown passes 0, 0 to SetDpiOverride so the DPI
// forced by a layout case does not carry into later tests.
class Dialogs : public ::testing::Test {
protected:
    void SetUp() override { SetDialogTemplates(kTemplates); }
    void TearDown() override { SetDpiOverride(0, 0); }
};

TEST_F(Dialogs, LayoutFollowsDialogUnitsAtTheDpi) {
    struct Case {
        int dpi;
        QSize dialog;
        QRect edit;
        QRect picture;
    };
    // Base units 6 x 13 at 96 DPI, 8 x 16 at 120, 9 x 20 at 144, 12 x 26 at 192; x by base / 4,
    // y by base / 8, rounded.
    const Case cases[] = {
        {96, {600, 375}, {198, 141, 204, 33}, {33, 24, 23, 21}},
        {120, {800, 462}, {264, 174, 272, 40}, {44, 30, 30, 26}},
        {144, {900, 578}, {297, 218, 306, 50}, {50, 38, 34, 33}},
        {192, {1200, 751}, {396, 283, 408, 65}, {66, 49, 45, 42}},
    };
    // Worked at 96 DPI: edit {132, 87, 136, 20} becomes 132 * 6 / 4 = 198, 87 * 13 / 8 = 141.4 so
    // 141, 136 * 6 / 4 = 204 and 20 * 13 / 8 = 32.5 so 33; the 400 x 231 frame becomes 600 x 375.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dpi);
        // The override is set before the dialog is built, and every check runs in onInit while the
        // dialog and its controls exist.
        SetDpiOverride(c.dpi, c.dpi);
        TestDialog d;
        d.onInit = [&](TestDialog& self) {
            EXPECT_EQ(self.GetDeviceCaps(LOGPIXELSX), c.dpi);
            EXPECT_EQ(self.GetDeviceCaps(LOGPIXELSY), c.dpi);
            EXPECT_EQ(self.size(), c.dialog);
            EXPECT_EQ(self.GetDlgItem(1030)->geometry(), c.edit);
            EXPECT_EQ(self.GetDlgItem(1034)->geometry(), c.picture);
            // Font pixels are points times DPI over 72, rounded by MulDiv: 8 at 96 DPI is 10.67,
            // so 11; at 144 DPI it is 16.
            EXPECT_EQ(self.GetDialogFont().pixelSize(), MulDiv(8, c.dpi, 72));
            if (c.dpi == 96)
                self.grab().save(testenv::RenderPath("dialog_template_96.png"));
            self.EndDialog(IDCANCEL); // ends before the loop starts
        };
        EXPECT_EQ(d.DoModal(), IDCANCEL);
    }
}

TEST_F(Dialogs, ModalRunEndsWithTheCodeAndDropsLaterMessages) {
    TestDialog d;
    WindowHandle during;
    d.onInit = [&](TestDialog& self) {
        during = self.GetSafeHwnd();
        // GetDlgItemAs returns null when the widget is not of the requested type, as with edit
        // 1030 asked for as a button, and GetDlgItem returns null for an id the template lacks.
        EXPECT_NE(self.GetDlgItemAs<QLineEdit>(1030), nullptr);
        EXPECT_EQ(self.GetDlgItemAs<QPushButton>(1030), nullptr);
        EXPECT_EQ(self.GetDlgItem(4242), nullptr);
        EXPECT_EQ(self.GetDlgItemAs<QLineEdit>(1032)->echoMode(), QLineEdit::Password);
        EXPECT_FALSE(self.GetDlgItem(1042)->isEnabled());
        EXPECT_TRUE(self.GetDlgItem(1040)->isHidden());
        // GetDlgCtrlID maps a control back to its template id. WindowHasControl finds the hidden
        // list 1040 through the handle, but not 1041.
        EXPECT_EQ(self.GetDlgCtrlID(self.GetDlgItem(1034)), 1034u);
        EXPECT_TRUE(WindowHasControl(self.GetSafeHwnd(), 1040));
        EXPECT_FALSE(WindowHasControl(self.GetSafeHwnd(), 1041));
        // The post is handled only once the modal loop runs, and onUser then ends the run with
        // wParam 42 as the code.
        self.PostMessage(WM_USER + 1, 42);
    };
    d.onUser = [](TestDialog& self, WPARAM code) -> LRESULT {
        self.EndDialog(static_cast<int>(code));
        return 0;
    };
    EXPECT_EQ(d.DoModal(), 42);
    EXPECT_TRUE(during);
    // After the run, the handle taken during init no longer names a window, so a post to it fails.
    EXPECT_FALSE(IsWindow(during));
    EXPECT_FALSE(PostMessage(during, WM_USER + 1, 1));
    EXPECT_FALSE(d.isVisible());

    // A dialog deleted during its own run ends the run without touching it again.
    auto* doomed = new TestDialog;
    // The handler deletes the dialog instead of calling EndDialog, so no code is set and DoModal
    // returns 0, not the posted 7.
    doomed->onInit = [](TestDialog& self) { self.PostMessage(WM_USER + 1, 7); };
    doomed->onUser = [](TestDialog& self, WPARAM) -> LRESULT {
        self.deleteLater();
        return 0;
    };
    EXPECT_EQ(doomed->DoModal(), 0);
}

TEST_F(Dialogs, ControlsAndKeysSendCommands) {
    {
        TestDialog d;
        d.onInit = [](TestDialog& self) {
            self.SetDlgItemText(1030, "12345"); // EN_CHANGE
            EXPECT_EQ(self.GetDlgItemText(1030), "12345");
            // A zero-delay timer defers the click until the modal loop runs, after init has
            // returned.
            QTimer::singleShot(0, &self, [&self] { self.GetDlgItemAs<QPushButton>(1)->click(); });
        };
        EXPECT_EQ(d.DoModal(), IDOK);
        // 1030 comes first, from the EN_CHANGE that SetDlgItemText raised during init, and then 1
        // from the click.
        EXPECT_EQ(d.commands, (std::vector<UINT>{1030, 1}));
    }
    {
        TestDialog d;
        d.onInit = [](TestDialog& self) {
            QTimer::singleShot(0, &self, [&self] { QTest::keyClick(&self, Qt::Key_Escape); });
        };
        // Escape here, and closing the window below, both end the run with IDCANCEL although
        // TestDialog handles neither.
        EXPECT_EQ(d.DoModal(), IDCANCEL);
    }
    {
        TestDialog d;
        d.onInit = [](TestDialog& self) { QTimer::singleShot(0, &self, [&self] { self.close(); }); };
        EXPECT_EQ(d.DoModal(), IDCANCEL);
    }
}

// Id 12345 has no template, so DoModal returns -1. A WM_CREATE result of -1 also gives -1,
// OnInitDialog never runs and no handle is left behind.
TEST_F(Dialogs, MissingTemplateOrFailedCreationGivesMinusOne) {
    TestDialog missing(12345);
    EXPECT_EQ(missing.DoModal(), -1);

    TestDialog refused;
    bool initRan = false;
    refused.onCreate = [](TestDialog&) -> LRESULT { return -1; };
    refused.onInit = [&](TestDialog&) { initRan = true; };
    EXPECT_EQ(refused.DoModal(), -1);
    EXPECT_FALSE(initRan);
    EXPECT_FALSE(refused.GetSafeHwnd());
}

// The popup items are Open, a separator with id 0 and no text, and Exit.
const MenuItemTemplate kTrayItems[] = {
    {32774, u"Open", MF_STRING, {}},
    {0, nullptr, MF_SEPARATOR, {}},
    {32775, u"Exit", MF_STRING, {}},
};
// Menu 190 is a bar holding a single popup, Tray, at index 0.
const MenuItemTemplate kTrayBar[] = {{0, u"Tray", MF_POPUP, kTrayItems}};
const MenuTemplate kMenu190 = {190, kTrayBar};
const MenuTemplate* const kMenus[] = {&kMenu190};

// Records each WM_COMMAND with both parameters, so the test can tell a posted menu command from a
// returned one.
class MenuOwner : public RecordingWindow {
public:
    std::vector<Received> commands;

protected:
    const MessageTable* GetMessageTable() const override {
        static const MessageTable table(RecordingWindow::GetMessageTable(),
                                        {OnMessage(WM_COMMAND, &MenuOwner::OnCommandMessage)});
        return &table;
    }

private:
    LRESULT OnCommandMessage(WPARAM wp, LPARAM lp) {
        commands.push_back({WM_COMMAND, wp, lp});
        return TRUE;
    }
};

// Loading the unknown id 191 gives null, index 1 past the bar's single popup gives null, and
// SetItemText fails for an id the menu lacks.
TEST(Menus, LoadChangeAndTrack) {
    SetMenuTemplates(kMenus);
    EXPECT_EQ(PopupMenu::Load(191), nullptr);
    auto bar = PopupMenu::Load(190);
    ASSERT_NE(bar, nullptr);
    auto menu = bar->GetSubMenu(0);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(bar->GetSubMenu(1), nullptr);
    EXPECT_TRUE(menu->SetItemText(32774, "Open Quorvane"));
    EXPECT_FALSE(menu->SetItemText(1, "nothing"));

    QStringList shown;
    // The hook replaces real tracking. It collects the texts of the menu shown, the separator as
    // an empty string, and returns 32775 as though Exit had been chosen.
    PopupMenu::SetTrackHookForTest([&](const PopupMenu& m, QPoint) -> UINT {
        for (const auto& item : m.Items())
            shown << item.text;
        return 32775;
    });
    MenuOwner owner;
    // With TPM_RETURNCMD the chosen id is the return value and nothing is sent to the owner.
    EXPECT_EQ(
        menu->TrackPopupMenu(TPM_BOTTOMALIGN | TPM_NONOTIFY | TPM_RETURNCMD, {10, 10}, owner.GetSafeHwnd()),
        32775u);
    EXPECT_EQ(shown, (QStringList{"Open Quorvane", "", "Exit"}));
    QCoreApplication::processEvents();
    EXPECT_TRUE(owner.commands.empty()); // the choice was returned, not sent

    // With no flags the call returns TRUE, and the choice reaches the owner later as WM_COMMAND
    // with the id in the low word.
    EXPECT_EQ(menu->TrackPopupMenu(0, {10, 10}, owner.GetSafeHwnd()), static_cast<UINT>(TRUE));
    ASSERT_TRUE(RunUntil([&] { return !owner.commands.empty(); }));
    EXPECT_EQ(owner.commands[0].wParam, MAKEWPARAM(32775, 0));
    EXPECT_EQ(owner.commands[0].lParam, 0); // a menu command
    // Clears the hook so it does not reach later tests.
    PopupMenu::SetTrackHookForTest(nullptr);
}

TEST(Resources, PicturesAndIconsById) {
    const QString dir = testenv::MakeDir("pictures");
    QImage red(8, 6, QImage::Format_ARGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(dir + "/red.png"));
    QImage small(16, 16, QImage::Format_ARGB32), large(32, 32, QImage::Format_ARGB32);
    small.fill(Qt::green);
    large.fill(Qt::green);
    ASSERT_TRUE(small.save(dir + "/i16.png") && large.save(dir + "/i32.png"));
    QFile garbage(dir + "/garbage.png");
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("not a picture at all");
    garbage.close();

    // These are static so the pointers handed to the tables stay valid after this function
    // returns, whatever the tables keep.
    static QByteArray redPath, garbagePath, p16, p32;
    redPath = (dir + "/red.png").toUtf8();
    garbagePath = (dir + "/garbage.png").toUtf8();
    p16 = (dir + "/i16.png").toUtf8();
    p32 = (dir + "/i32.png").toUtf8();
    const PictureEntry pictures[] = {{501, redPath.constData()}, {502, garbagePath.constData()}};
    SetPictureTable(pictures);
    // Icon 128 lists two files, 16 x 16 then 32 x 32.
    static const char* iconPaths[2];
    iconPaths[0] = p16.constData();
    iconPaths[1] = p32.constData();
    const IconEntry icons[] = {{128, iconPaths}};
    SetIconTable(icons);

    EXPECT_EQ(LoadPngResource(501).size(), QSize(8, 6));
    EXPECT_EQ(LoadPngResource(501).pixelColor(0, 0), QColor(Qt::red));
    // 502 is in the table but fails to decode, so it loads as a null image while HasPngResource
    // still reports it; 503 is in neither table.
    EXPECT_TRUE(LoadPngResource(502).isNull()); // present but undecodable
    EXPECT_TRUE(HasPngResource(502));
    EXPECT_TRUE(LoadPngResource(503).isNull());
    EXPECT_FALSE(HasPngResource(503));
    // LoadIconImage gives the 16 x 16 picture, while LoadIconResource gathers both sizes into one
    // icon. Id 129 is absent and gives a null icon.
    EXPECT_EQ(LoadIconImage(128).size(), QSize(16, 16));
    EXPECT_EQ(LoadIconResource(128).availableSizes().size(), 2);
    EXPECT_TRUE(LoadIconResource(129).isNull());
}

} // namespace
