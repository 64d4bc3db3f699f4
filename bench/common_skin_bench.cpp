// Painting a skinned window's background: the repaint from the cached surface (every erase while
// the size stays) and the rebuild after a size change. The window has the login window's layout
// and size (400 x 231 dialog units), at 100 % unless the argument says another DPI.
#include "common/CSkinDialog.h"
#include "platform/ui/DialogTemplate.h"
#include "platform/ui/ScreenDpi.h"
#include "platform/ui/WindowStyles.h"
#include "res/Resources.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

// The id 9100 is the one MakeLoginLike passes to CSkinDialog, so each dialog here takes this 400 x
// 231 dialog-unit rectangle.
const DialogTemplate kLoginSized = {9100, {0, 0, 400, 231}, WS_POPUP, 0, u"", u"MS Shell Dlg", 8, {}};
const DialogTemplate* const kTemplates[] = {&kLoginSized};

std::unique_ptr<CSkinDialog> MakeLoginLike(int dpi) {
    // The override is set before the dialog is made and created, so its pixel size follows the
    // benchmark's argument, 96 or 192.
    SetDpiOverride(dpi, dpi);
    auto dlg = std::make_unique<CSkinDialog>(9100, SKIN_LAYOUT_BANNER, SKIN_CLOSE_WHITE | SKIN_ICON);
    dlg->Create();
    return dlg;
}

void BM_RepaintBackgroundFromCache(benchmark::State& state) {
    auto dlg = MakeLoginLike(static_cast<int>(state.range(0)));
    QImage target(dlg->size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&target);
    dlg->SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(&painter), 0); // builds the cache
    // The size never changes inside the loop, so every timed erase repaints from the cache built
    // above.
    for (auto _ : state)
        dlg->SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(&painter), 0);
    // The target has the dialog's size, so this counter lets the 96 and 192 runs be compared per
    // pixel.
    state.counters["pixels"] = target.width() * target.height();
    painter.end();
    dlg->DestroyWindow();
}
// Nine repetitions are reported only as their aggregates (mean, median, standard deviation).
BENCHMARK(BM_RepaintBackgroundFromCache)
    ->Arg(96)
    ->Arg(192)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

void BM_RebuildBackgroundAfterSizeChange(benchmark::State& state) {
    auto dlg = MakeLoginLike(static_cast<int>(state.range(0)));
    const QSize base = dlg->size();
    // One pixel wider than the base, so the target covers both widths the dialog alternates
    // between.
    QImage target(base + QSize(1, 0), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&target);
    int flip = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The flip alternates 0 and 1, so each iteration's width differs from the last and forces
        // a rebuild; the resize itself stays untimed.
        flip ^= 1;
        dlg->setFixedSize(base + QSize(flip, 0));
        state.ResumeTiming();
        dlg->SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(&painter), 0);
    }
    painter.end();
    dlg->DestroyWindow();
}
BENCHMARK(BM_RebuildBackgroundAfterSizeChange)
    ->Arg(96)
    ->Arg(192)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    // An overwrite flag of 0 keeps any platform the caller already set.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    InstallResources();
    // The template is registered before any benchmark runs, since each one creates its dialog from
    // id 9100.
    SetDialogTemplates(kTemplates);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
