#pragma once

// Pieces shared by the toolkit tests: the program's resources, a pinned DPI, skinned dialogs on
// test templates of the main and login windows' size, renders of windows to images, and pictures
// and icons made on the fly for failure cases.
#include "support/TestEnv.h"

#include "common/CSkinDialog.h"
#include "platform/ui/DialogTemplate.h"
#include "platform/ui/ResourceTables.h"
#include "platform/ui/ScreenDpi.h"
#include "platform/ui/WindowStyles.h"
#include "res/Resources.h"

#include <QApplication>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace toolkit_test {

// Test templates: 9100 has the size of the main and login windows (400 x 231 dialog units), 9101
// is small with one edit and one owner-drawn button.
constexpr UINT kBigTemplate = 9100;
constexpr UINT kSmallTemplate = 9101;
constexpr UINT kEditId = 1001;
constexpr UINT kButtonId = 1002;
constexpr UINT kStaticId = 1003;

inline void InstallTestResources() {
    InstallResources();
    static const DialogItem smallItems[] = {
        {kEditId, ControlKind::Edit, {20, 20, 120, 20}, WS_TABSTOP | ES_AUTOHSCROLL, u""},
        {kButtonId, ControlKind::Button, {20, 50, 60, 18}, WS_TABSTOP | BS_OWNERDRAW, u"Go"},
        {kStaticId, ControlKind::Static, {90, 50, 60, 10}, SS_LEFT, u"Static"},
    };
    static const DialogTemplate big = {kBigTemplate, {0, 0, 400, 231}, WS_POPUP, 0,
                                       u"Window",    u"MS Shell Dlg",  8,        {}};
    static const DialogTemplate small = {kSmallTemplate, {0, 0, 160, 80}, WS_POPUP, 0,
                                         u"Small",       u"MS Shell Dlg", 8,        smallItems};
    static const DialogTemplate* const templates[] = {&big, &small};
    SetDialogTemplates(templates);
}

class ScopedDpi {
public:
    explicit ScopedDpi(int dpi) { SetDpiOverride(dpi, dpi); }
    ~ScopedDpi() { SetDpiOverride(0, 0); }
};

// A skinned dialog on a test template, with a hook run after the base initialisation.
class SkinTestDialog : public CSkinDialog {
public:
    SkinTestDialog(int layout, int style, UINT templateId = kBigTemplate)
        : CSkinDialog(templateId, layout, style) {}
    std::function<void(SkinTestDialog&)> onInit;
    std::vector<UINT> commands;

    using CSkinDialog::OnEraseBkgnd;

protected:
    BOOL OnInitDialog() override {
        CSkinDialog::OnInitDialog();
        if (onInit)
            onInit(*this);
        return TRUE;
    }
};

// A top-level window as the desktop shows it: outside its region transparent.
inline QImage RenderWindow(QWidget* w) {
    QImage image = Render(w);
    if (!w->mask().isEmpty()) {
        QImage masked(image.size(), QImage::Format_ARGB32);
        masked.fill(Qt::transparent);
        QPainter p(&masked);
        p.setClipRegion(w->mask());
        p.drawImage(0, 0, image);
        p.end();
        image = masked;
    }
    return image;
}

inline QColor Pixel(const QImage& image, int x, int y) {
    return image.pixelColor(x, y);
}

inline std::string Rgb(QColor c) {
    return "(" + std::to_string(c.red()) + "," + std::to_string(c.green()) + "," + std::to_string(c.blue()) +
           ")";
}

// A file under the test's home with the given bytes; its path lives as long as the process.
inline const char* MakeFile(const QString& name, const QByteArray& bytes) {
    static std::vector<std::unique_ptr<std::string>> paths;
    const QString path = testenv::Home() + "/" + name;
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    f.close();
    paths.push_back(std::make_unique<std::string>(path.toStdString()));
    return paths.back()->c_str();
}

// An icon resource of one solid colour, size x size pixels.
inline void AddSolidIcon(UINT id, QColor color, int size = 16) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(color);
    const QString name = QString("icon_%1.png").arg(id);
    image.save(testenv::Home() + "/" + name);
    static std::vector<std::unique_ptr<std::vector<const char*>>> lists;
    static std::vector<std::unique_ptr<std::string>> paths;
    paths.push_back(std::make_unique<std::string>((testenv::Home() + "/" + name).toStdString()));
    lists.push_back(
        std::make_unique<std::vector<const char*>>(std::vector<const char*>{paths.back()->c_str()}));
    const IconEntry entry{id, std::span<const char* const>(lists.back()->data(), 1)};
    SetIconTable(std::span<const IconEntry>(&entry, 1));
}

} // namespace toolkit_test
