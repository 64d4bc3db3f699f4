// The notification-area icon: the capture that tests use, and the real icon under the offscreen
// platform (made and wired although no area shows it): the menu is always set, a click reaches
// the owner as the callback message, a menu choice as a command, and nothing reaches a window
// that is gone.
#include "WindowTestSupport.h"

#include "platform/desktop/TrayIcon.h"
#include "platform/desktop/TrayIconCapture.h"
#include "platform/ui/MenuTemplate.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

namespace {

constexpr UINT kCallback = WM_USER + 2;

// Records the callback message and every command.
class TrayOwner : public WindowWidget<QWidget> {
public:
    TrayOwner() { CreateHandle(); }
    std::vector<Received> received;

protected:
    const MessageTable* GetMessageTable() const override {
        static const MessageTable table(Window::GetMessageTable(),
                                        {OnMessage(kCallback, &TrayOwner::OnCallback),
                                         OnMessage(WM_COMMAND, &TrayOwner::OnCommandMessage)});
        return &table;
    }

private:
    LRESULT OnCallback(WPARAM w, LPARAM l) {
        received.push_back({kCallback, w, l});
        return 0;
    }
    LRESULT OnCommandMessage(WPARAM w, LPARAM l) {
        received.push_back({WM_COMMAND, w, l});
        return 0;
    }
};

std::shared_ptr<PopupMenu> TwoItemMenu() {
    static const MenuItemTemplate items[] = {{31, u"Open", MF_STRING, {}}, {32, u"Exit", MF_STRING, {}}};
    static const MenuItemTemplate bar[] = {{0, u"Tray", MF_POPUP, items}};
    static const MenuTemplate menu = {7001, bar};
    static const MenuTemplate* const all[] = {&menu};
    SetMenuTemplates(all);
    return PopupMenu::Load(7001)->GetSubMenu(0);
}

TrayIconData Icon(const TrayOwner& owner, std::shared_ptr<PopupMenu> menu) {
    TrayIconData d;
    d.owner = owner.GetSafeHwnd();
    d.id = 1;
    d.callbackMessage = kCallback;
    d.tip = QStringLiteral("Tip");
    d.menu = std::move(menu);
    return d;
}

void Drain() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

class TrayCapture : public ::testing::Test {
protected:
    void TearDown() override { PopupMenu::SetTrackHookForTest(nullptr); }
    TrayIconCapture m_tray;
    TrayOwner m_owner;
};

TEST_F(TrayCapture, AddsOncePerOwnerAndIdAndRemoves) {
    TrayIconData d = Icon(m_owner, nullptr);
    EXPECT_TRUE(AddNotifyIcon(d));
    EXPECT_FALSE(AddNotifyIcon(d)) << "one icon per owner and id";
    ASSERT_EQ(m_tray.Icons().size(), 1u);

    d.tip = QStringLiteral("Changed");
    EXPECT_TRUE(ModifyNotifyIcon(d));
    EXPECT_EQ(m_tray.Find(m_owner.GetSafeHwnd(), 1)->tip, "Changed");

    EXPECT_TRUE(RemoveNotifyIcon(m_owner.GetSafeHwnd(), 1));
    EXPECT_FALSE(RemoveNotifyIcon(m_owner.GetSafeHwnd(), 1));
    EXPECT_TRUE(m_tray.Icons().empty());
    EXPECT_FALSE(m_tray.LeftClick(m_owner.GetSafeHwnd(), 1)) << "a removed icon cannot be clicked";
    ASSERT_EQ(m_tray.Events().size(), 3u);
    EXPECT_EQ(m_tray.Events()[2].kind, TrayIconCapture::Event::Removed);
}

TEST_F(TrayCapture, ClicksReachTheOwnerAndTheMenuChoiceComesAsACommand) {
    ASSERT_TRUE(AddNotifyIcon(Icon(m_owner, TwoItemMenu())));
    std::vector<QString> shown;
    UINT choice = 0;
    PopupMenu::SetTrackHookForTest([&](const PopupMenu& menu, QPoint) {
        for (const auto& item : menu.Items())
            shown.push_back(item.text);
        return choice;
    });

    EXPECT_TRUE(m_tray.LeftClick(m_owner.GetSafeHwnd(), 1));
    EXPECT_TRUE(m_tray.RightClick(m_owner.GetSafeHwnd(), 1)); // dismissed: nothing
    choice = 32;
    EXPECT_TRUE(m_tray.RightClick(m_owner.GetSafeHwnd(), 1));
    Drain();

    EXPECT_EQ(shown, (std::vector<QString>{"Open", "Exit", "Open", "Exit"}));
    ASSERT_EQ(m_owner.received.size(), 2u);
    EXPECT_EQ(m_owner.received[0].message, kCallback);
    EXPECT_EQ(m_owner.received[0].wParam, 1u);
    EXPECT_EQ(m_owner.received[0].lParam, static_cast<LPARAM>(WM_LBUTTONDOWN));
    EXPECT_EQ(m_owner.received[1].message, WM_COMMAND);
    EXPECT_EQ(m_owner.received[1].wParam, MAKEWPARAM(32, 0));
}

TEST_F(TrayCapture, IconWithoutMenuReportsTheRightClickAndAGoneOwnerTakesItsIcon) {
    {
        TrayOwner shortLived;
        ASSERT_TRUE(AddNotifyIcon(Icon(shortLived, nullptr)));
        EXPECT_TRUE(m_tray.RightClick(shortLived.GetSafeHwnd(), 1));
        Drain();
        ASSERT_EQ(shortLived.received.size(), 1u);
        EXPECT_EQ(shortLived.received[0].lParam, static_cast<LPARAM>(WM_RBUTTONDOWN));
    }
    EXPECT_TRUE(AddNotifyIcon(Icon(m_owner, nullptr)));
    EXPECT_EQ(m_tray.Icons().size(), 1u) << "the gone owner's icon was dropped";
}

// Without a capture: the real icon object, driven through its signals.
TEST(TrayIconOffscreen, RealIconAlwaysCarriesItsMenuAndPostsClicksAndChoices) {
    TrayOwner owner;
    ASSERT_TRUE(AddNotifyIcon(Icon(owner, TwoItemMenu())));
    EXPECT_FALSE(AddNotifyIcon(Icon(owner, nullptr)));
    auto* icon = owner.findChild<QSystemTrayIcon*>();
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->toolTip(), "Tip");
    ASSERT_TRUE(icon->contextMenu());
    QStringList texts;
    for (QAction* a : icon->contextMenu()->actions())
        texts << a->text();
    EXPECT_EQ(texts, QStringList({"Open", "Exit"}));

    emit icon->activated(QSystemTrayIcon::Trigger);
    emit icon->activated(QSystemTrayIcon::Context); // the desktop shows the menu itself
    icon->contextMenu()->actions()[1]->trigger();
    Drain();
    ASSERT_EQ(owner.received.size(), 2u);
    EXPECT_EQ(owner.received[0].lParam, static_cast<LPARAM>(WM_LBUTTONDOWN));
    EXPECT_EQ(owner.received[1].message, WM_COMMAND);
    EXPECT_EQ(owner.received[1].wParam, MAKEWPARAM(32, 0));

    // Without a menu the icon still has one set (empty), and the right click is reported. The
    // notification area keeps at most 127 characters of a tip.
    TrayIconData plain = Icon(owner, nullptr);
    plain.tip = QString(127, u'x') + QStringLiteral("cut");
    ASSERT_TRUE(ModifyNotifyIcon(plain));
    EXPECT_EQ(icon->toolTip(), QString(127, u'x'));
    ASSERT_TRUE(icon->contextMenu());
    EXPECT_TRUE(icon->contextMenu()->actions().isEmpty());
    owner.received.clear();
    emit icon->activated(QSystemTrayIcon::Context);
    Drain();
    ASSERT_EQ(owner.received.size(), 1u);
    EXPECT_EQ(owner.received[0].lParam, static_cast<LPARAM>(WM_RBUTTONDOWN));

    EXPECT_TRUE(RemoveNotifyIcon(owner.GetSafeHwnd(), 1));
    EXPECT_FALSE(owner.findChild<QSystemTrayIcon*>());
    EXPECT_FALSE(ModifyNotifyIcon(plain));
}

// The offscreen platform has no notification area: the real check says so, as it does on a
// desktop without one (the window then stays reachable instead of hiding into the tray).
TEST(TrayIconOffscreen, NoNotificationAreaIsReported) {
    ASSERT_EQ(QGuiApplication::platformName(), "offscreen");
    EXPECT_FALSE(IsNotifyAreaAvailable());
}

} // namespace
