// The floor of the start-up benchmark: the least a Qt Widgets program does to show one frameless window
// of the launcher's size and paint it. Nothing the launcher does can be faster than this on the same
// machine and display.

#include <QApplication>
#include <QPainter>
#include <QWidget>

namespace {

class PlainWindow final : public QWidget {
  protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(27, 33, 48)); }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    PlainWindow window;
    window.setWindowFlag(Qt::FramelessWindowHint);
    window.setFixedSize(1180, 710);
    window.show();
    return QApplication::exec();
}
