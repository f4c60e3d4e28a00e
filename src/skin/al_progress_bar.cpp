#include "skin/al_progress_bar.h"

#include <QPaintEvent>
#include <QPainter>

namespace brightmoor::skin {
namespace {

// The bar and background are copied without blending, so their alpha is dropped (not blended onto
// anything): what the artist painted in a pixel's colour is what shows.
QImage WithoutTransparency(const QImage& png) {
    if (png.isNull() || !png.hasAlphaChannel())
        return png.convertToFormat(QImage::Format_RGB32);
    QImage opaque = png.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < opaque.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(opaque.scanLine(y));
        for (int x = 0; x < opaque.width(); ++x)
            row[x] |= 0xFF000000u;
    }
    return opaque.convertToFormat(QImage::Format_RGB32);
}

// Whether an image of `size` with its top-left corner at (x, y) touches a w x h control. Qt adds the
// size to the corner in int, which a far-off offset would overflow, so such an image is not handed on.
bool VisibleAt(std::int32_t x, std::int32_t y, QSize size, int w, int h) {
    return x < w && y < h && std::int64_t{x} + size.width() > 0 && std::int64_t{y} + size.height() > 0;
}

}  // namespace

std::int32_t FillLength(std::int64_t position, std::int64_t min, std::int64_t max, std::int32_t length) {
    if (position <= min || max <= min)
        return 0;
    // 128-bit, so that a range wider than half the 64-bit span yields a clamped length rather than
    // undefined overflow; within the 64-bit product the result is the same as plain 64-bit arithmetic.
    const __int128 fill = static_cast<__int128>(position) - min;
    const __int128 span = static_cast<__int128>(max) - min;
    const __int128 filled = fill * length / span;
    return filled > length ? length : static_cast<std::int32_t>(filled);
}

TALProgressBar::TALProgressBar(QWidget* parent) : QWidget(parent) {
    // Every pixel is painted from the buffer, so Qt need not clear the area first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(200, 20);
}

void TALProgressBar::SetBackground(const QImage& png) {
    background_ = WithoutTransparency(png);
    resize(background_.size());
    Paint();
}

void TALProgressBar::SetBar(const QImage& png) {
    bar_ = WithoutTransparency(png);
    Paint();
}

void TALProgressBar::SetPeak(const QImage& png) {
    peak_ = png;
    Paint();
}

void TALProgressBar::SetDecoration(const QImage& png) {
    decoration_ = png;
    Paint();
}

void TALProgressBar::SetPeakX(std::int32_t x) {
    peakOffsetX_ = x;
    Paint();
}

void TALProgressBar::SetPeakY(std::int32_t y) {
    peakOffsetY_ = y;
    Paint();
}

void TALProgressBar::SetDecorX(std::int32_t x) {
    decorationOffsetX_ = x;
    Paint();
}

void TALProgressBar::SetDecorY(std::int32_t y) {
    decorationOffsetY_ = y;
    Paint();
}

void TALProgressBar::SetMin(std::int64_t value) {
    min_ = value;
    Paint();
}

void TALProgressBar::SetMax(std::int64_t value) {
    max_ = value;
    Paint();
}

void TALProgressBar::SetPosition(std::int64_t value) {
    position_ = value;
    Paint();
}

void TALProgressBar::SetProgressDirection(TProgressDirection direction) {
    direction_ = direction;
    Paint();
}

void TALProgressBar::Paint() {
    Compose();
    // repaint(), not update(): the worker's synchronised call returns only once the bar shows the value.
    repaint();
}

void TALProgressBar::Compose() {
    const int w = width();
    const int h = height();
    // RGB32 rather than a packed 24-bit format: it has no alpha either, and it is the format Qt's raster
    // engine paints fastest, which matters for a bar repainted on every received chunk.
    if (buffer_.size() != QSize(w, h))
        buffer_ = QImage(w, h, QImage::Format_RGB32);
    // Where the background does not reach, the buffer shows black.
    buffer_.fill(Qt::black);
    if (w <= 0 || h <= 0)
        return;
    QPainter painter(&buffer_);
    painter.drawImage(0, 0, background_);

    const bool horizontal =
        direction_ == TProgressDirection::pdLeftToRight || direction_ == TProgressDirection::pdRightToLeft;
    const std::int32_t travel = horizontal ? w : h;
    if (position_ > min_ && max_ > min_) {
        const std::int32_t f = FillLength(position_, min_, max_, travel);
        QRect fill;
        switch (direction_) {
            case TProgressDirection::pdLeftToRight:
                fill = QRect(QPoint(0, 0), QPoint(f - 1, h - 1));
                break;
            case TProgressDirection::pdRightToLeft:
                fill = QRect(QPoint(w - f, 0), QPoint(w - 1, h - 1));
                break;
            case TProgressDirection::pdTopToBottom:
                fill = QRect(QPoint(0, 0), QPoint(w - 1, f - 1));
                break;
            case TProgressDirection::pdBottomToTop:
                fill = QRect(QPoint(0, h - f), QPoint(w - 1, h - 1));
                break;
        }
        // Colour values only, replacing what is there; a bar image smaller than the control fills only
        // the part it covers. A bar put in directly (not through SetBar) may still carry alpha: drop it
        // once, here, so later paints copy straight away.
        if (bar_.hasAlphaChannel())
            bar_ = WithoutTransparency(bar_);
        const QRect copied = fill.intersected(bar_.rect());
        if (!copied.isEmpty()) {
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.drawImage(copied.topLeft(), bar_, copied);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }

        if (!peak_.isNull() && position_ < max_) {
            // 64-bit throughout: the offsets are any 32-bit values, and adding one to a position near
            // the edge overflows an int.
            const std::int64_t pw = peak_.width();
            const std::int64_t ph = peak_.height();
            const std::int64_t dx = peakOffsetX_;
            const std::int64_t dy = peakOffsetY_;
            const std::int64_t fill = f;
            // Edges as (left, top, right, bottom) with exclusive right and bottom; the halves truncate, so
            // a peak of odd size is drawn one pixel shorter along the travel.
            std::int64_t left = 0, top = 0, right = 0, bottom = 0;
            switch (direction_) {
                case TProgressDirection::pdLeftToRight:
                    left = fill - pw / 2 + dx, right = fill + pw / 2 + dx;
                    top = (h - ph) / 2 + dy, bottom = (h + ph) / 2 + dy;
                    break;
                case TProgressDirection::pdRightToLeft:
                    left = w - fill - pw / 2 + dx, right = w - fill + pw / 2 + dx;
                    top = (h - ph) / 2 + dy, bottom = (h + ph) / 2 + dy;
                    break;
                case TProgressDirection::pdTopToBottom:
                    left = (w - pw) / 2 + dx, right = (w + pw) / 2 + dx;
                    top = fill - ph / 2 + dy, bottom = fill + ph / 2 + dy;
                    break;
                case TProgressDirection::pdBottomToTop:
                    left = (w - pw) / 2 + dx, right = (w + pw) / 2 + dx;
                    top = h - fill - ph / 2 + dy, bottom = h - fill + ph / 2 + dy;
                    break;
            }
            // Only a rectangle that touches the control is drawn; its edges then lie within a peak's
            // size of the control and fit Qt's int coordinates.
            if (right > left && bottom > top && left < w && right > 0 && top < h && bottom > 0) {
                painter.drawImage(QRect(static_cast<int>(left), static_cast<int>(top),
                                        static_cast<int>(right - left), static_cast<int>(bottom - top)),
                                  peak_);
            }
        }
    }
    if (!decoration_.isNull() && VisibleAt(decorationOffsetX_, decorationOffsetY_, decoration_.size(), w, h))
        painter.drawImage(decorationOffsetX_, decorationOffsetY_, decoration_);
}

void TALProgressBar::paintEvent(QPaintEvent*) {
    // Qt may ask for a paint after a resize that no setter saw (a window description sizing the bar).
    if (buffer_.size() != size())
        Compose();
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, buffer_);
}

}  // namespace brightmoor::skin
