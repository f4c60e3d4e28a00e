// screen-shot: saves the whole X screen (or Wayland output) it runs on as a PNG, for the demo that runs
// the launcher on a virtual display. The picture is cropped to what is not the empty black screen.
//
//   screen-shot OUT.png

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <cstdio>

namespace {

// The smallest rectangle holding every pixel that is not black.
QRect ContentBounds(const QImage& image) {
    QRect bounds;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if ((row[x] & 0x00FFFFFFu) != 0)
                bounds |= QRect(x, y, 1, 1);
        }
    }
    return bounds;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    if (argc != 2) {
        std::fputs("usage: screen-shot OUT.png\n", stderr);
        return 2;
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        std::fputs("screen-shot: no screen\n", stderr);
        return 1;
    }
    QImage shot = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    const QRect content = ContentBounds(shot);
    if (!content.isEmpty())
        shot = shot.copy(content.adjusted(-8, -8, 8, 8));
    const QString out = QString::fromLocal8Bit(argv[1]);
    const QString aside = out + QStringLiteral(".new.png");
    if (!shot.save(aside, "PNG") || std::rename(aside.toLocal8Bit().constData(), argv[1]) != 0) {
        std::fprintf(stderr, "screen-shot: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
