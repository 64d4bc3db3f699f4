#pragma once

// Driving the sign-in windows in tests: a modal run with a script, typing into the skinned
// boxes, finding a dialog that another window opened, and a manual clock for the timers.
#include "SigninTestSupport.h"

#include "common/CImageEdit.h"
#include "platform/Seams.h"
#include "platform/time/ManualClock.h"
#include "platform/ui/DialogWindow.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

namespace signintest {

// Runs dlg modally; script runs inside the modal loop. When the script returns with the dialog
// still open (an assertion failed, or it only looked), the dialog ends with kScriptLeftOpen so
// the test cannot hang.
constexpr INT_PTR kScriptLeftOpen = 4242;
inline INT_PTR RunModal(DialogWindow& dlg, const std::function<void()>& script) {
    QTimer::singleShot(0, [&dlg, script] {
        script();
        if (dlg.isVisible())
            dlg.EndDialog(static_cast<int>(kScriptLeftOpen));
    });
    return dlg.DoModal();
}

// Types into a box as a person does: focus in (the cue goes away), the keys, focus out.
inline void Type(QWidget* window, CImageEdit& edit, const QString& text) {
    QApplication::setActiveWindow(window);
    edit.setFocus();
    QCoreApplication::processEvents();
    QTest::keyClicks(&edit, text);
    window->setFocus();
    QCoreApplication::processEvents();
}

// The visible dialog of class T that some window opened, or null.
template <class T> T* FindOpenDialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = dynamic_cast<T*>(w); d && d->isVisible())
            return d;
    return nullptr;
}

class ScopedClock {
public:
    ManualClock clock;
    ScopedSeams seam{[this](Seams& s) { s.clock = &clock; }};
};

} // namespace signintest
