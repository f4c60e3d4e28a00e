// The floor of the start-up benchmark: the least a Qt Widgets program does to show one frameless window
// of the launcher's size and paint it. Nothing the launcher does can be faster than this on the same
// machine and display.

#include <QApplication>
#include <QPainter>
#include <QWidget>

#include "program_info/standard_options.h"

namespace {

class PlainWindow final : public QWidget {
  protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(27, 33, 48)); }
};

}  // namespace

constexpr const char* kUsage =
    "usage: startup-floor\n"
    "\n"
    "The floor of startup-bench: shows one frameless window of the launcher's size and paints it, the least a\n"
    "Qt Widgets program does. Started by startup-bench; close the window to end it.\n";

int main(int argc, char** argv) {
    if (brightmoor::program_info::AnswerStandardOption(argc, argv, "startup-floor", kUsage))
        return 0;
    QApplication application(argc, argv);
    PlainWindow window;
    window.setWindowFlag(Qt::FramelessWindowHint);
    window.setFixedSize(1180, 710);
    window.show();
    return QApplication::exec();
}
