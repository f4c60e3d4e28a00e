// How many times a second the launcher's 661 x 18 file bar can be repainted, with its peak, measured
// against Qt's own QProgressBar of the same size in the same run. The worker repaints the bar on every
// received chunk, so this is the ceiling on chunk-rate updates. Run with QT_QPA_PLATFORM=offscreen.
//
//   skin_bar_repaint_bench [SECONDS_PER_CASE]

#include <QApplication>
#include <QElapsedTimer>
#include <QLinearGradient>
#include <QPainter>
#include <QProgressBar>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "program_info/standard_options.h"
#include "skin/al_progress_bar.h"

namespace {

QImage Gradient(int w, int h, QColor from, QColor to) {
    QImage image(w, h, QImage::Format_ARGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, w, 0);
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    painter.fillRect(image.rect(), gradient);
    return image;
}

double RepaintsPerSecond(double seconds, const std::function<void(std::int64_t)>& repaint) {
    QElapsedTimer clock;
    clock.start();
    std::int64_t count = 0;
    while (clock.nsecsElapsed() < static_cast<qint64>(seconds * 1e9)) {
        for (int i = 0; i < 100; ++i, ++count)
            repaint(count % 1000);
    }
    return count / (clock.nsecsElapsed() / 1e9);
}

}  // namespace

constexpr const char* kUsage =
    "usage: skin_bar_repaint_bench [SECONDS]\n"
    "\n"
    "Repaints of the image progress bar for SECONDS (default 2) on Qt's offscreen platform; reports the\n"
    "repaints per second and the time per repaint.\n";

int main(int argc, char** argv) {
    if (brightmoor::program_info::AnswerStandardOption(argc, argv, "skin_bar_repaint_bench", kUsage))
        return 0;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;

    QWidget window;
    window.resize(700, 80);
    brightmoor::skin::TALProgressBar bar(&window);
    bar.SetBackground(Gradient(661, 18, QColor(10, 12, 16), QColor(24, 28, 36)));
    bar.SetBar(Gradient(661, 18, QColor(150, 56, 18), QColor(246, 190, 96)));
    bar.SetPeak(Gradient(15, 18, QColor(255, 240, 200, 200), QColor(255, 200, 120, 60)));
    bar.SetPeakX(-1);
    bar.SetMax(1000);
    QProgressBar reference(&window);
    reference.setGeometry(0, 40, 661, 18);
    reference.setMaximum(1000);
    window.show();
    // Until the platform reports the window exposed, repaint() paints nothing.
    QElapsedTimer waited;
    waited.start();
    while (!(window.windowHandle() && window.windowHandle()->isExposed()) && waited.elapsed() < 5000)
        application.processEvents(QEventLoop::AllEvents, 50);

    const double ours = RepaintsPerSecond(seconds, [&](std::int64_t position) { bar.SetPosition(position); });
    const double qt = RepaintsPerSecond(seconds, [&](std::int64_t position) {
        reference.setValue(static_cast<int>(position));
        reference.repaint();
    });
    std::printf("661 x 18 skin bar with peak: %.0f repaints/s\n", ours);
    std::printf("661 x 18 QProgressBar:       %.0f repaints/s\n", qt);
    std::printf("ratio (skin bar / QProgressBar): %.2f\n", ours / qt);
    return 0;
}
