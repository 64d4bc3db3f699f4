// The new-version prompt: its looks at the three scale levels (renders under build/renders at
// four DPI values), the mandatory form, and how it ends: by its buttons and Alt+F4, never by
// Enter or Escape.
#include "UpdateTestSupport.h"
#include "WindowTestSupport.h"

#include "platform/ui/ScreenDpi.h"
#include "res/Resources.h"
#include "update/CCheckUpgradeDlg.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

using namespace signintest;

namespace {

// Builds the prompt's input: an update from 3.0.64 to 3.0.65 with a two-line note, always marked
// to be shown. Only the mandatory flag varies.
CUpgradeInfo Info(bool mandatory) {
    CUpgradeInfo info;
    info.m_strCurrentVersion = "3.0.64";
    info.m_strNewVersion = "3.0.65";
    info.m_strReleaseNote = "Faster reconnect after a dropped link.\nClearer texts.";
    info.m_bShowNewVersion = true;
    info.m_bForceUpgrade = mandatory;
    info.m_nCheckInterval = 60;
    return info;
}

// A colour matches when each channel is within 8, so small shading and scaling differences near
// the sampled point still pass. Alpha is not compared.
bool Near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) <= 8 && std::abs(a.green() - b.green()) <= 8 &&
           std::abs(a.blue() - b.blue()) <= 8;
}

class CheckUpgradeDlgTest : public ::testing::Test {
protected:
    // Resources are installed before each test, so the dialog can load its texts and images.
    void SetUp() override { InstallResources(); }
    // The DPI override is reset after each test, so later tests run at the normal scale.
    void TearDown() override { SetDpiOverride(0, 0); }
};

TEST_F(CheckUpgradeDlgTest, ThreeScaleLevelsAtFourDpiValuesMandatoryAndNot) {
    // These are the expected button sizes per DPI. 96 and 120 share one row, while 144 and 192
    // scale it: the Later button is 74x28, then 111x42 at 144 and 148x56 at 192. That gives three
    // scale levels across four DPI values.
    const struct {
        int dpi;
        QSize later, upgrade, force;
    } cases[] = {{96, {74, 28}, {82, 36}, {133, 36}},
                 {120, {74, 28}, {82, 36}, {133, 36}},
                 {144, {111, 42}, {123, 54}, {200, 54}},
                 {192, {148, 56}, {164, 72}, {256, 69}}};
    for (const auto& c : cases) {
        // Both axes get the row's DPI.
        SetDpiOverride(c.dpi, c.dpi);
        for (bool mandatory : {false, true}) {
            CCheckUpgradeDlg dlg(Info(mandatory));
            ASSERT_TRUE(dlg.Create());
            dlg.show();
            // Lets pending show and layout events run before the render.
            QCoreApplication::processEvents();
            const QImage image = Render(&dlg);
            ASSERT_TRUE(image.save(testenv::RenderPath(
                QString("update_prompt_%1_%2dpi.png").arg(mandatory ? "mandatory" : "optional").arg(c.dpi))));
            // Suffix for failure messages, for example "144 mandatory".
            const std::string at = std::to_string(c.dpi) + (mandatory ? " mandatory" : "");

            EXPECT_EQ(dlg.GetDlgItemText(IDC_UPGRADE_TITLE), "Discover A New Version V3.0.65");
            EXPECT_EQ(dlg.GetDlgItemText(IDC_UPGRADE_NOTE),
                      "Faster reconnect after a dropped link.\nClearer texts.");
            // The mandatory form hides Later and Upgrade and shows only the Force button. Sizes
            // are checked on the hidden buttons too.
            EXPECT_EQ(dlg.m_btnLater.isVisible(), !mandatory) << at;
            EXPECT_EQ(dlg.m_btnUpgrade.isVisible(), !mandatory) << at;
            EXPECT_EQ(dlg.m_btnForce.isVisible(), mandatory) << at;
            EXPECT_EQ(dlg.m_btnLater.size(), c.later) << at;
            EXPECT_EQ(dlg.m_btnUpgrade.size(), c.upgrade) << at;
            EXPECT_EQ(dlg.m_btnForce.size(), c.force) << at;

            // The faces: "Upgrade" pale green inside a green outline, "Later" white; the
            // picture's green circle in the middle of its box; the dialog's body white.
            const CImageButton& upgrade = mandatory ? dlg.m_btnForce : dlg.m_btnUpgrade;
            const QRect u = upgrade.geometry();
            // Sampled one eighth of the width in from the left edge at mid height: inside the
            // green outline rather than on it.
            EXPECT_TRUE(
                Near(image.pixelColor(u.left() + u.width() / 8, u.center().y()), QColor(226, 242, 224)))
                << at;
            if (!mandatory) {
                const QRect l = dlg.m_btnLater.geometry();
                EXPECT_TRUE(Near(image.pixelColor(l.left() + l.width() / 8, l.center().y()), Qt::white))
                    << at;
            }
            // The picture of the level, centred in its box: green left of the arrow.
            auto* picture = dlg.GetDlgItemAs<QLabel>(IDC_UPGRADE_PICTURE);
            ASSERT_TRUE(picture);
            // The picture's side is 56 at 96 and 120 DPI, 84 at 144 and 112 at 192.
            const int side = picture->pixmap().width();
            EXPECT_EQ(side, c.dpi == 192 ? 112 : c.dpi == 144 ? 84 : 56) << at;
            const QPoint centre = picture->geometry().center();
            // The sample lies five sixteenths of the side left of the centre. For a 56-pixel
            // picture that is 17 pixels (5*56/16 = 17 with integer division), which lands in the
            // green left of the arrow.
            EXPECT_TRUE(Near(image.pixelColor(centre.x() - 5 * side / 16, centre.y()), QColor(109, 188, 101)))
                << at;
            // Three pixels above the bottom edge at mid width lies the dialog's white body.
            EXPECT_TRUE(Near(image.pixelColor(dlg.width() / 2, dlg.height() - 3), Qt::white)) << at;
            // The dialog is destroyed on each pass, so every case starts from a new window.
            dlg.DestroyWindow();
        }
    }
}

TEST_F(CheckUpgradeDlgTest, EndsByItsButtonsAndAltF4NeverByEnterOrEscape) {
    const struct {
        bool mandatory;
        const char* action;
        INT_PTR result;
    } cases[] = {{false, "upgrade", IDOK},
                 {false, "later", IDCANCEL},
                 {false, "close", IDCANCEL},
                 {true, "upgrade", IDOK},
                 {true, "close", IDCANCEL}};
    for (const auto& c : cases) {
        CCheckUpgradeDlg dlg(Info(c.mandatory));
        // The lambda acts on the dialog while it runs modally; the value RunModal returns is
        // compared with the expected one.
        const INT_PTR result = RunModal(dlg, [&] {
            // Enter and Escape, at the dialog and at the focused button, change nothing.
            QWidget* focus = c.mandatory ? static_cast<QWidget*>(&dlg.m_btnForce) : &dlg.m_btnUpgrade;
            // Focus goes to whichever upgrade button is visible, so the keys are tried on the
            // dialog and on that button.
            focus->setFocus();
            for (QWidget* target : {static_cast<QWidget*>(&dlg), focus})
                for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape})
                    QTest::keyClick(target, key);
            QCoreApplication::processEvents();
            // After three keys on each of two targets, the dialog is still shown.
            ASSERT_TRUE(dlg.isVisible()) << c.action;
            // The case is chosen by its action text; every case not named "upgrade" or "later"
            // closes the dialog.
            if (std::string(c.action) == "upgrade")
                QTest::mouseClick(c.mandatory ? &dlg.m_btnForce : &dlg.m_btnUpgrade, Qt::LeftButton);
            else if (std::string(c.action) == "later")
                QTest::mouseClick(&dlg.m_btnLater, Qt::LeftButton);
            else
                dlg.close(); // the system's close command, as Alt+F4 gives it
        });
        EXPECT_EQ(result, c.result) << c.action << (c.mandatory ? " mandatory" : "");
    }
}

} // namespace
