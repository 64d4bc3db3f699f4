/*
 * Keeps the temporary home that the test main records in g_home, and hands out fresh folders under
 * it and paths for renders. Render paints a widget into an image. RunUntil and SpinUntil wait for
 * a condition within kWaitLimitSeconds: RunUntil processes the event queue between checks,
 * SpinUntil only sleeps briefly, and both return assertion results for ASSERT_TRUE.
 */
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QWidget>

#include <chrono>
#include <thread>

namespace testenv {

// Not const: TestMain.cpp assigns it through an extern declaration before any test runs.
QString g_home;

QString Home() {
    return g_home;
}

QString MakeDir(const QString& name) {
    QString path = g_home + "/" + name;
    // Removes whatever an earlier call with the same name left, so the folder returned is always
    // empty.
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

QString RenderPath(const QString& fileName) {
    // The render folder is created on every call, so the returned path can be written even on the
    // first render.
    QDir().mkpath(QStringLiteral(QUORVANE_RENDER_DIR));
    return QStringLiteral(QUORVANE_RENDER_DIR) + "/" + fileName;
}

} // namespace testenv

QImage Render(QWidget* w) {
    // Painted in the premultiplied format and converted to ARGB32, so pixel probes read plain
    // colour values.
    QImage image(w->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    w->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image.convertToFormat(QImage::Format_ARGB32);
}

::testing::AssertionResult RunUntil(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(testenv::kWaitLimitSeconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit)
            return ::testing::AssertionFailure()
                   << "the condition did not hold after " << testenv::kWaitLimitSeconds << " s of events";
        // Handles events for at most 5 ms before checking done() again.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::yield();
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult SpinUntil(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(testenv::kWaitLimitSeconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit)
            return ::testing::AssertionFailure()
                   << "the condition did not hold after " << testenv::kWaitLimitSeconds << " s";
        // Each 100 µs pause gives the other thread time between checks of done().
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return ::testing::AssertionSuccess();
}
