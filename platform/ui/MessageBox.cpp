/*
 * Shows a message box with Qt: the type bits choose an icon, a set of standard buttons and a
 * default, and the pressed button is mapped back to its ID code. When a test capture is installed,
 * the capture answers instead and no box appears. While the box runs, the window registry holds
 * messages so that no queued handler runs inside it.
 */
#include "platform/ui/MessageBox.h"

#include "platform/Seams.h"
#include "platform/ui/MessageBoxCapture.h"
#include "platform/ui/WindowMessages.h"
#include "platform/ui/WindowRegistry.h"

#include <QApplication>
#include <QMessageBox>

#include <utility>
#include <vector>

int MessageBox(const QString& text, UINT type) {
    // The owner is the active window, which may be null; the caption is the application name.
    return MessageBox(QApplication::activeWindow(), text, QCoreApplication::applicationName(), type);
}

int MessageBox(QWidget* owner, const QString& text, const QString& caption, UINT type) {
    // A capture answers without showing a box and without holding messages.
    if (MessageBoxCapture* capture = CurrentSeams().messageBoxes)
        return capture->Take(text, caption, type);

    QMessageBox box(owner);
    box.setWindowTitle(caption);
    box.setText(text);
    switch (type & MB_ICONMASK) {
    case MB_ICONSTOP:
        box.setIcon(QMessageBox::Critical);
        break;
    case MB_ICONQUESTION:
        box.setIcon(QMessageBox::Question);
        break;
    case MB_ICONEXCLAMATION:
        box.setIcon(QMessageBox::Warning);
        break;
    case MB_ICONINFORMATION:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        break;
    }
    std::vector<std::pair<QMessageBox::StandardButton, int>> buttons;
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
        buttons = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
        break;
    case MB_ABORTRETRYIGNORE:
        buttons = {
            {QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
        break;
    case MB_YESNOCANCEL:
        buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
        break;
    case MB_YESNO:
        buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
        break;
    case MB_RETRYCANCEL:
        buttons = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
        break;
    default:
        buttons = {{QMessageBox::Ok, IDOK}};
        break;
    }
    QMessageBox::StandardButtons set;
    for (const auto& b : buttons)
        set |= b.first;
    box.setStandardButtons(set);
    // The first entry of the list is the default button: OK for MB_OKCANCEL, Yes for the yes/no
    // types.
    box.setDefaultButton(buttons.front().first);
    if (type & MB_SYSTEMMODAL)
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
    // The box blocks its thread's windows: their messages and timer ticks wait until it closes.
    window_registry::HoldMessages(true);
    // The hold and release wrap exec as a pair; without the release, every window's messages would
    // stay held.
    const int chosen = box.exec();
    window_registry::HoldMessages(false);
    // exec returns the pressed standard button, and matching it against the list gives its ID
    // code.
    for (const auto& b : buttons)
        if (b.first == chosen)
            return b.second;
    // Closed without a button: the cancel answer when there is one, else the only button.
    for (const auto& b : buttons)
        if (b.second == IDCANCEL)
            return IDCANCEL;
    // For MB_YESNO, which has no cancel entry, this gives IDYES.
    return buttons.front().second;
}
