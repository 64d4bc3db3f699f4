// The child of the start-up benchmark: an offscreen application that runs one dialog from a
// template and ends at its first paint. It prints "main app dialog paint", each in milliseconds
// since main began (main itself is 0).
#include "platform/ui/DialogWindow.h"
#include "platform/ui/ScreenDpi.h"
#include "platform/ui/WindowStyles.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>

namespace {

// The controls of the one dialog, listed in the template it is built from; the Login button uses
// ID 1, the same value as IDOK.
const DialogItem kItems[] = {
    {1030, ControlKind::Edit, {132, 87, 136, 20}, ES_AUTOHSCROLL | WS_TABSTOP, u""},
    {1031, ControlKind::Edit, {132, 118, 136, 20}, ES_AUTOHSCROLL | WS_TABSTOP, u""},
    {1032, ControlKind::Edit, {132, 150, 136, 20}, ES_PASSWORD | ES_AUTOHSCROLL | WS_TABSTOP, u""},
    {1, ControlKind::Button, {132, 183, 136, 20}, BS_PUSHBUTTON | WS_TABSTOP, u"Login"},
    {1034, ControlKind::Picture, {22, 15, 15, 13}, SS_BITMAP, nullptr},
    {1040, ControlKind::ListBox, {10, 10, 100, 60}, WS_VSCROLL, nullptr},
};
// Template 9001 is the one the FirstPaintDialog constructor asks for by that ID, so
// SetDialogTemplates must hand it over before the dialog is created.
const DialogTemplate kTemplate = {9001,  {0, 0, 400, 231}, WS_POPUP | WS_SYSMENU, 0, u"", u"MS Shell Dlg", 8,
                                  kItems};
const DialogTemplate* const kTemplates[] = {&kTemplate};

// Started as main's first step, so every timestamp is in nanoseconds since main began; dividing by
// 1e6 prints milliseconds, e.g. 12345000 ns becomes 12.345.
QElapsedTimer g_sinceMain;
qint64 g_app = 0, g_dialog = 0;

class FirstPaintDialog : public DialogWindow {
public:
    FirstPaintDialog() : DialogWindow(9001) {}

protected:
    // Built once and chained to the base table, so every other message still reaches DialogWindow;
    // only WM_PAINT is added.
    const MessageTable* GetMessageTable() const override {
        static const MessageTable table(DialogWindow::GetMessageTable(),
                                        {OnMessage(WM_PAINT, &FirstPaintDialog::OnPaint)});
        return &table;
    }
    BOOL OnInitDialog() override {
        g_dialog = g_sinceMain.nsecsElapsed();
        return TRUE;
    }

private:
    // Ends the dialog at its first paint with IDOK, which makes main return 0.
    void OnPaint() {
        const qint64 painted = g_sinceMain.nsecsElapsed();
        std::printf("0 %.3f %.3f %.3f\n", g_app / 1e6, g_dialog / 1e6, painted / 1e6);
        std::fflush(stdout);
        EndDialog(IDOK);
    }
};

} // namespace

int main(int argc, char** argv) {
    g_sinceMain.start();
    // Set before QApplication exists so Qt takes the offscreen platform and no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    DisableToolkitHighDpiScaling();
    QApplication application(argc, argv);
    g_app = g_sinceMain.nsecsElapsed();
    SetDialogTemplates(kTemplates);
    FirstPaintDialog dialog;
    return dialog.DoModal() == IDOK ? 0 : 1;
}
