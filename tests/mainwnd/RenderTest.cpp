// Writes every page of the main window to PNG files under build/renders at 96, 120, 144 and 192
// DPI, disconnected and connected (with moving rates), so a person can look at them, and checks
// what must hold at every scale: the green column, the light body, each page's line, and every
// visible control inside the window.
#include "MainWndTestSupport.h"

#include "platform/ui/ScreenDpi.h"

using namespace mainwndtest;

namespace {

class MainRenders : public MainWndFixture {};

TEST_F(MainRenders, EveryPageAtFourDpiValuesConnectedAndNot) {
    const QColor green(109, 188, 101), light(245, 250, 255), border(212, 223, 235);
    const struct {
        int page;
        bool update;
        const char* name;
    } pages[] = {{PAGE_HOME, false, "home"},
                 {PAGE_SETTING, false, "setting"},
                 {PAGE_LOG, false, "log"},
                 {PAGE_ABOUT, false, "about"},
                 {PAGE_ABOUT, true, "about_update"}};
    for (int dpi : {96, 120, 144, 192}) {
        SetDpiOverride(dpi, dpi);
        for (bool connected : {false, true}) {
            TestMainDlg dlg;
            Open(dlg);
            if (connected) {
                Result(dlg, 0);
                Sample(dlg, "1000000,4000000");
                m_clock.Advance(2000);
                Sample(dlg, "1300000,9000000");
                m_clock.Advance(2000); // the notice hides itself; the chronometer runs
                m_clock.Advance(3723'000);
            } else {
                Result(dlg, 12002);
                Result(dlg, 12002); // the retry fails too: disconnected with the text
            }
            QCoreApplication::processEvents(); // the log lines reach the list
            if (!connected) {
                // The failure's text in the notice bar, before a page switch hides it.
                ASSERT_TRUE(dlg.m_btnMessage.isVisible());
                ASSERT_TRUE(Render(&dlg).save(
                    testenv::RenderPath(QString("mainwnd_home_notice_disconnected_%1dpi.png").arg(dpi))));
            }
            for (const auto& p : pages) {
                dlg.SwitchPage(p.page);
                if (p.update) {
                    dlg.m_btnNewVersion.setText(QStringLiteral("Discover A New Version V3.0.65"));
                    dlg.LayoutAboutPage(true);
                }
                const QImage image = Render(&dlg);
                const QString file = QString("mainwnd_%1_%2_%3dpi.png")
                                         .arg(p.name, connected ? "connected" : "disconnected")
                                         .arg(dpi);
                ASSERT_TRUE(image.save(testenv::RenderPath(file)));

                const double s = dpi / 96.0;
                const int column = static_cast<int>(171 * s);
                const std::string what = file.toStdString();
                EXPECT_EQ(image.pixelColor(column / 2, image.height() - 8), green) << what;
                EXPECT_EQ(image.pixelColor(column + 3, static_cast<int>(60 * s)), light) << what;
                const int lineY = static_cast<int>((p.page == PAGE_HOME ? 120 : 40) * s);
                EXPECT_EQ(image.pixelColor(image.width() - 6, lineY), border) << what;
                for (QWidget* child : dlg.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                    const UINT id = dlg.GetDlgCtrlID(child);
                    if (child->isVisible() && id != 0) {
                        EXPECT_TRUE(dlg.rect().contains(child->geometry())) << what << " control " << id;
                    }
                }
            }
            if (connected) {
                EXPECT_EQ(dlg.m_chronometer.text(), "01:02:07");
                EXPECT_NE(Text(dlg, IDC_RECV_RATE), "0");
            }
            dlg.DestroyWindow();
        }
    }
    SetDpiOverride(0, 0);
}

} // namespace
