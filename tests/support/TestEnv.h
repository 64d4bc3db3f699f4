#pragma once

#include <QString>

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

// Runs the user-interface thread's events until done() holds; false when it has not held after
// 20 s. The bound only keeps a broken test from hanging the suite; it is not a timing assertion.
bool RunUntil(const std::function<bool()>& done);

// Lets GoogleTest show a QString as its text in failure messages instead of its bytes.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
