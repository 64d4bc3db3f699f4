// Writes every toolkit window and widget state to PNG files under build/renders at 96, 120, 144
// and 192 DPI, so a person can look at them. The renders are also checked for what must hold at
// every scale: the prompt's text fits its line, the notices' texts stay inside their bars.
#include "ToolkitTestSupport.h"

#include "common/CHyperlink.h"
#include "common/CImageButtonAutoOffStyles.h"
#include "common/CImageEdit.h"
#include "common/CLayerDlg.h"
#include "common/CPromptDlg.h"
#include "common/ScaleLevel.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <utility>

using namespace toolkit_test;

namespace {

const int kDpis[] = {96, 120, 144, 192};

QString Name(const char* what, int dpi) {
    return QString("toolkit_%1_%2dpi.png").arg(what).arg(dpi);
}

void Save(const QImage& image, const char* what, int dpi) {
    ASSERT_TRUE(image.save(testenv::RenderPath(Name(what, dpi)))) << what;
}

// The colour of a point of child (in its own coordinates) in the render of window.
QColor At(const QImage& image, QWidget* window, const QWidget* child, QPoint point) {
    return image.pixelColor(child->mapTo(window, point));
}

const QColor kGreen(109, 188, 101);
const QColor kBody(245, 250, 255);
const QColor kTitleBand(245, 246, 247);

class Renders : public ::testing::Test {
protected:
    void SetUp() override { InstallTestResources(); }
};

TEST_F(Renders, SkinnedLayoutsPromptAndOverlay) {
    // Each layout's band and body, probed where no control or caption button lies: the band (at
    // a point given in 96-DPI pixels, or none) and the body at three quarters of the window.
    const struct {
        const char* name;
        int layout;
        int style;
        std::optional<QPoint> band;
        QColor bandColor, body;
    } layouts[] = {{"layout0_main", 0, 0x1B, QPoint(40, 187), kGreen, kBody},
                   {"layout1_login", 1, 0x110, QPoint(300, 50), kGreen, kBody},
                   {"layout2_titled", 2, 0x11, QPoint(300, 30), kTitleBand, Qt::white},
                   {"layout3_plain", 3, 0, std::nullopt, {}, Qt::white},
                   {"layout4_plain", 4, 0x11, std::nullopt, {}, Qt::white}};
    for (int dpi : kDpis) {
        ScopedDpi pin(dpi);
        for (const auto& l : layouts) {
            SkinTestDialog dlg(l.layout, l.style);
            dlg.onInit = [](SkinTestDialog& d) {
                d.m_font = FontWithLogHeight(d.GetDialogFont(), Scaled(16 * d.m_scaleY));
            };
            ASSERT_TRUE(dlg.Create());
            const QImage img = RenderWindow(&dlg);
            Save(img, l.name, dpi);
            if (l.band) {
                EXPECT_EQ(img.pixelColor(*l.band * (dpi / 96.0)), l.bandColor)
                    << l.name << " band at " << dpi;
            }
            EXPECT_EQ(img.pixelColor(img.width() * 3 / 4, img.height() * 3 / 4), l.body)
                << l.name << " body at " << dpi;
            dlg.DestroyWindow();
        }

        CPromptDlg prompt;
        ASSERT_TRUE(prompt.Create());
        const QImage promptImage = RenderWindow(&prompt);
        Save(promptImage, "prompt", dpi);
        // The question's text lies inside its control and is not cut at the bottom.
        QLabel* text = prompt.GetDlgItemAs<QLabel>(IDC_PROMPT_TEXT);
        ASSERT_NE(text, nullptr);
        EXPECT_LE(QFontMetrics(text->font()).height(), text->height()) << dpi;
        // Confirm is green and Cancel light grey, probed above their texts.
        for (const auto& [id, fill] : {std::pair{IDOK, kGreen}, std::pair{IDCANCEL, kTitleBand}}) {
            const QWidget* button = prompt.GetDlgItem(id);
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(At(promptImage, &prompt, button, {button->width() / 2, button->height() / 6}), fill)
                << "button " << id << " at " << dpi;
        }
        prompt.DestroyWindow();

        // The overlay over a login-sized window: a child of it, so the window's own render shows it.
        SkinTestDialog owner(SKIN_LAYOUT_BANNER, 0x110);
        ASSERT_TRUE(owner.Create());
        CLayerDlg layer;
        ASSERT_TRUE(layer.Create(&owner));
        Save(RenderWindow(&owner), "overlay_over_login", dpi);
        layer.DestroyWindow();
        owner.DestroyWindow();
    }
}

// A white sheet with the widgets in their states, one row per kind.
TEST_F(Renders, ButtonNoticeEditAndLinkStates) {
    for (int dpi : kDpis) {
        ScopedDpi pin(dpi);
        const double s = dpi / 96.0;
        const int level = ScaleLevel(s);

        SkinTestDialog sheet(SKIN_LAYOUT_PLAIN, 0);
        std::vector<std::unique_ptr<QWidget>> owned;
        ASSERT_TRUE(sheet.Create());

        // Caption buttons on white and on the green band, normal / hover / pressed.
        const UINT caption[4][3][3] = {{{138, 139, 140}, {218, 220, 222}, {219, 221, 223}},
                                       {{132, 133, 134}, {237, 238, 239}, {233, 234, 236}},
                                       {{156, 157, 158}, {230, 231, 232}, {227, 228, 229}},
                                       {{250, 260, 270}, {243, 244, 245}, {240, 241, 242}}};
        const int side = Scaled(16 * (level == 2 ? 1.5 : level == 0 ? 1.0 : 1.2));
        for (int kind = 0; kind < 4; ++kind) {
            for (int state = 0; state < 3; ++state) {
                auto b = std::make_unique<CImageButton>();
                b->Create(&sheet, 5000 + kind * 3 + state);
                const int x = Scaled(8 * s) + (kind * 3 + state) * Scaled(30 * s);
                b->SetRect(QRect(x, Scaled(10 * s), side, side));
                for (UINT icon : caption[kind][level])
                    b->AddIcon(nullptr, icon);
                // The white close button sits on the login window's green banner, which is the
                // background its parent paints under it; here the button paints that colour itself.
                if (kind == 3)
                    b->m_clrBack = b->m_clrHover = b->m_clrPressed = QColor(109, 188, 101);
                b->m_bHover = state == 1;
                b->setDown(state == 2);
                owned.push_back(std::move(b));
            }
        }

        // Prompt-style buttons: normal, hover, pressed, disabled, pressed look, keyboard focus.
        const char* labels[] = {"Normal", "Hover", "Pressed", "Disabled", "Look", "Focus"};
        for (int i = 0; i < 6; ++i) {
            auto b = std::make_unique<CImageButton>();
            b->Create(&sheet, 5100 + i);
            b->setText(labels[i]);
            b->setFont(FontWithLogHeight(sheet.GetDialogFont(), Scaled(16 * s)));
            b->setGeometry(Scaled(8 * s) + i * Scaled(64 * s), Scaled(40 * s), Scaled(58 * s),
                           Scaled(28 * s));
            b->m_bRound = true;
            b->m_clrBack = b->m_clrHover = QColor(109, 188, 101);
            b->m_clrPressed = QColor(97, 167, 90);
            b->m_clrDisabled = QColor(212, 223, 235);
            b->m_clrText = Qt::white;
            b->m_bCustomTextColor = true;
            b->m_clrBorder = QColor(109, 188, 101);
            b->m_bHover = i == 1;
            b->setDown(i == 2);
            b->setEnabled(i != 3);
            b->m_bPressedLook = i == 4;
            b->m_bTabStop = b->m_bFocused = i == 5;
            owned.push_back(std::move(b));
        }

        // The four notices, each moved below the previous one.
        const char* texts[] = {"Wrong username or password!", "The network might be unavailable",
                               "A new version is available", "Password changed"};
        for (int type = 0; type < 4; ++type) {
            auto n = std::make_unique<CImageButtonAutoOffStyles>();
            n->Create(&sheet, 5200 + type);
            // As the dialogs' notice controls: placed by their template before Initialize.
            n->setGeometry(0, 0, Scaled(300 * s), Scaled(30 * s));
            n->Initialize(s, s);
            n->ShowNotice(QString(texts[type]), type);
            n->move(n->x(), Scaled(76 * s) + type * Scaled(36 * s));
            // The text fits inside its bar: 55 * scale beyond the measured width.
            const int textRight = Scaled(40 * s) + QFontMetrics(n->m_font).horizontalAdvance(texts[type]);
            EXPECT_LE(textRight, n->width()) << dpi << " " << texts[type];
            owned.push_back(std::move(n));
        }

        // Edit boxes: cue (inactive), focused, holding text unfocused, without icon, password cue.
        const int editTop = Scaled(230 * s);
        for (int i = 0; i < 5; ++i) {
            auto e = std::make_unique<CImageEdit>(&sheet);
            e->setGeometry(Scaled(8 * s) + (i % 3) * Scaled(190 * s), editTop + (i / 3) * Scaled(44 * s),
                           Scaled(180 * s), Scaled(36 * s));
            e->setFont(sheet.GetDialogFont());
            if (i == 4)
                e->setEchoMode(QLineEdit::Password);
            e->AttachToDialog();
            if (i == 3) {
                e->m_bShowIcon = FALSE;
            } else {
                e->SetScale(s);
                e->SetIcons(caption[2][level][0], caption[2][level][2]);
            }
            e->m_strCue = i == 4 ? "Password" : "User name";
            e->setText(e->m_strCue);
            if (i == 2 || i == 3)
                e->setText("alice@example.com");
            e->show();
            owned.push_back(std::move(e));
        }
        QApplication::setActiveWindow(&sheet);
        static_cast<CImageEdit*>(owned[owned.size() - 4].get())->setFocus(Qt::OtherFocusReason);
        QCoreApplication::processEvents();

        // Links: normal, under the mouse, visited.
        for (int i = 0; i < 3; ++i) {
            auto l = std::make_unique<CHyperlink>(&sheet);
            l->setText("Privacy Policy");
            l->m_clrNormal = QColor(109, 188, 101);
            l->m_clrHover = QColor(97, 167, 90);
            l->m_clrVisited = QColor(122, 122, 122);
            l->setGeometry(Scaled(8 * s) + i * Scaled(120 * s), Scaled(330 * s), Scaled(110 * s),
                           Scaled(20 * s));
            l->m_bHover = i == 1;
            l->m_bVisited = i == 2;
            l->show();
            owned.push_back(std::move(l));
        }

        const QImage img = RenderWindow(&sheet);
        Save(img, "widgets", dpi);

        // Prompt-style buttons: the fill of each state, probed above the text.
        const QColor fills[] = {kGreen, kGreen, QColor(97, 167, 90), QColor(212, 223, 235),
                                QColor(97, 167, 90)};
        for (int i = 0; i < 5; ++i) {
            const QWidget* b = owned[12 + i].get();
            EXPECT_EQ(At(img, &sheet, b, {b->width() / 2, b->height() / 6}), fills[i])
                << labels[i] << " at " << dpi;
        }
        // Notices: their bar's fill right of the text, and its border.
        const QColor noticeFill[] = {QColor(244, 232, 235), QColor(246, 242, 229), QColor(220, 237, 255),
                                     QColor(231, 244, 239)};
        const QColor noticeBorder[] = {QColor(242, 161, 154), QColor(250, 210, 127), QColor(122, 186, 255),
                                       kGreen};
        for (int type = 0; type < 4; ++type) {
            const QWidget* n = owned[18 + type].get();
            EXPECT_EQ(At(img, &sheet, n, {n->width() - Scaled(6 * s), n->height() / 2}), noticeFill[type])
                << texts[type] << " at " << dpi;
            EXPECT_EQ(At(img, &sheet, n, {n->width() / 2, 0}), noticeBorder[type])
                << texts[type] << " at " << dpi;
        }
        // Edit boxes: the inactive one has the grey border, the focused one the green; both
        // their light body right of the text.
        const QWidget* inactive = owned[22].get();
        const QWidget* focused = owned[23].get();
        EXPECT_EQ(At(img, &sheet, inactive, {inactive->width() / 2, 0}), QColor(148, 154, 159)) << dpi;
        EXPECT_EQ(At(img, &sheet, focused, {focused->width() / 2, 0}), kGreen) << dpi;
        for (const QWidget* e : {inactive, focused})
            EXPECT_EQ(At(img, &sheet, e, {e->width() - Scaled(6 * s), e->height() / 2}), kBody) << dpi;
        sheet.DestroyWindow();
    }
}

// Every icon at its own size, enlarged four times, on white and on the green band.
TEST_F(Renders, IconSheet) {
    const UINT ids[] = {138, 139, 140, 132, 133, 134, 156, 157, 158, 250, 260, 270, 218, 220, 222, 237,
                        238, 239, 230, 231, 232, 243, 244, 245, 219, 221, 223, 233, 234, 236, 227, 228,
                        229, 240, 241, 242, 185, 189, 186, 188, 292, 294, 296, 290, 291, 293, 295, 289};
    const int cell = 34 * 4;
    QImage sheet(12 * cell, 4 * cell * 2, QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    QPainter p(&sheet);
    p.fillRect(0, 4 * cell, sheet.width(), 4 * cell, QColor(109, 188, 101));
    for (int band = 0; band < 2; ++band) {
        for (int i = 0; i < static_cast<int>(std::size(ids)); ++i) {
            const QImage icon = LoadIconImage(ids[i]);
            ASSERT_FALSE(icon.isNull()) << ids[i];
            const QImage big = icon.scaled(icon.size() * 4, Qt::KeepAspectRatio, Qt::FastTransformation);
            p.drawImage((i % 12) * cell + 4, band * 4 * cell + (i / 12) * cell + 4, big);
        }
    }
    p.end();
    ASSERT_TRUE(sheet.save(testenv::RenderPath("toolkit_icons_x4.png")));
}

} // namespace
