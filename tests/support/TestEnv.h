#pragma once

#include <QImage>
#include <QString>
#include <gtest/gtest.h>

#include <functional>

#include <ostream>

// The temporary home that the test main gives each test process: HOME, XDG_CONFIG_HOME,
// XDG_STATE_HOME and XDG_RUNTIME_DIR all point inside it, so no test sees another's settings,
// log or single-instance lock, nor the developer's own.
namespace testenv {

// The root of this process's temporary home (empty before the test main has run).
QString Home();

// A fresh, empty folder under the temporary home.
QString MakeDir(const QString& name);

// Where window tests write their renders so a person can look at them (created on demand).
QString RenderPath(const QString& fileName);

} // namespace testenv

// Runs the user-interface thread's events until done() holds; a failure with a message when it
// has not held after 20 s. The bound only keeps a broken test from hanging the suite; it is not a
// timing assertion. Use as ASSERT_TRUE(RunUntil(...)).
::testing::AssertionResult RunUntil(const std::function<bool()>& done);

class QWidget;
// The widget as it paints itself (children included), pixel for pixel, for renders and probes.
QImage Render(QWidget* w);

// The same for a wait that needs no events (another thread sets what done() reads): spins with
// short pauses until done() holds, or fails with a message after 20 s.
::testing::AssertionResult SpinUntil(const std::function<bool()>& done);

// The bench's own bounds (TestMain.cpp): a test that runs longer than kTestLimitSeconds ends the
// program with a message naming it, and a modal run (a dialog or message box) that stays open
// longer than kModalLimitSeconds is failed and ended. Both stay well below CTest's time-out, so a
// hang is reported as such within seconds instead of as a bare time-out.
namespace testenv {
constexpr int kWaitLimitSeconds = 20;
constexpr int kModalLimitSeconds = 30;
constexpr int kTestLimitSeconds = 60;
} // namespace testenv

// Lets GoogleTest show a QString as its text in failure messages instead of its bytes.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
