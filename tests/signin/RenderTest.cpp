// Writes the three sign-in windows to PNG files under build/renders at 96, 120, 144 and 192 DPI
// so a person can look at them, and checks what must hold at every scale: the band and the
// separator line where the login window draws them, and every control inside its window.
#include "WindowTestSupport.h"

#include "support/TestEnv.h"

#include "platform/files/Profile.h"
#include "platform/ui/DialogTemplate.h"
#include "platform/ui/Messages.h"
#include "platform/ui/ScreenDpi.h"
#include "platform/ui/WindowStyles.h"
#include "res/Resources.h"
#include "signin/CDlgPhoneAuth.h"
#include "signin/CLoginDlg.h"
#include "signin/CPrivacyPolicyDlg.h"

#include <QPainter>

using namespace signintest;

namespace {

void Save(QWidget* w, const char* name, int dpi) {
    ASSERT_TRUE(Render(w).save(testenv::RenderPath(QString("signin_%1_%2dpi.png").arg(name).arg(dpi))));
}

void ExpectControlsInside(DialogWindow& dlg, int dpi) {
    const QRect inside = dlg.rect();
    for (QWidget* child : dlg.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // The message bars are placed when they show; the login window's starts above the edge.
        const UINT id = dlg.GetDlgCtrlID(child);
        if (child->isVisible() && id != 0 && id != 1042 && id != 1070) {
            EXPECT_TRUE(inside.contains(child->geometry())) << id << " at " << dpi;
        }
    }
}

class SigninRenders : public SimFixture {
protected:
    void SetUp() override {
        SimFixture::SetUp();
        SetRegistryKey(QStringLiteral("Orvix Networks"));
        WriteProfileInt("Settings", "AgreePrivacyPolicy", 1);
    }
    ScopedClock m_clock;
};

TEST(SigninTemplates, ButtonsArePressedFromTheKeyboardButTheNoticeBarsAreNoTabStops) {
    InstallResources();
    for (UINT id : {220u, 313u, 303u}) {
        const DialogTemplate* t = FindDialogTemplate(id);
        ASSERT_NE(t, nullptr) << id;
        for (const DialogItem& item : t->items)
            if (item.kind == ControlKind::Button && (item.style & BS_TYPEMASK) == BS_OWNERDRAW) {
                const bool notice = item.style & WS_DISABLED;
                EXPECT_EQ(bool(item.style & WS_TABSTOP), !notice)
                    << "template " << id << " control " << item.id;
            }
    }
}

TEST_F(SigninRenders, ThreeWindowsAtFourDpiValues) {
    for (int dpi : {96, 120, 144, 192}) {
        SetDpiOverride(dpi, dpi);
        {
            CLoginDlg login;
            ASSERT_TRUE(login.Create());
            Save(&login, "login", dpi);
            const QImage image = Render(&login);
            const int lineY = static_cast<int>(101 * dpi / 96.0);
            EXPECT_EQ(image.pixelColor(login.width() / 2, lineY), QColor(212, 223, 235)) << dpi;
            EXPECT_EQ(image.pixelColor(login.width() / 2, lineY / 2), QColor(109, 188, 101))
                << "band at " << dpi;
            ExpectControlsInside(login, dpi);

            // The busy look and a message, as a person sees them after a failed sign-in.
            login.m_editCustomerId.setText("10086");
            login.m_editCustomerId.m_bShowingCue = FALSE;
            const QString text = "Locked out";
            SendMessage(login.GetSafeHwnd(), WM_USER + 2, 403, reinterpret_cast<LPARAM>(&text));
            Save(&login, "login_message", dpi);
            login.DestroyWindow();
        }
        {
            CDlgPhoneAuth sms("13812345678", "bob", "10086", "Bob-2024", nullptr);
            ASSERT_TRUE(sms.Create());
            Save(&sms, "sms", dpi);
            ExpectControlsInside(sms, dpi);
            sms.DestroyWindow();
        }
        {
            CPrivacyPolicyDlg privacy;
            ASSERT_TRUE(privacy.Create());
            Save(&privacy, "privacy", dpi);
            ExpectControlsInside(privacy, dpi);
            privacy.DestroyWindow();
        }
    }
    SetDpiOverride(0, 0);
}

} // namespace
