#include "window/window_shape.h"

#include <QBitmap>

namespace brightmoor::window {
namespace {

// A region of the pixels for which `take(alpha)` holds, built from a one-bit mask in one go: a
// one-pixel region operation per pixel would cost seconds on a large picture.
template <typename Take>
QRegion RegionOfAlpha(const QImage& picture, QPoint offset, Take take) {
    const QImage source = picture.convertToFormat(QImage::Format_ARGB32);
    QImage mask(source.size(), QImage::Format_MonoLSB);
    mask.setColor(0, qRgb(255, 255, 255));
    mask.setColor(1, qRgb(0, 0, 0));
    mask.fill(0);
    for (int y = 0; y < source.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        uchar* bits = mask.scanLine(y);
        for (int x = 0; x < source.width(); ++x) {
            if (take(qAlpha(row[x])))
                bits[x >> 3] |= static_cast<uchar>(1u << (x & 7));
        }
    }
    QRegion region(QBitmap::fromImage(mask));
    region.translate(offset);
    return region;
}

}  // namespace

QImage Premultiply(const QImage& picture) {
    const QImage source = picture.convertToFormat(QImage::Format_ARGB32);
    QImage result(source.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < source.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        auto* out = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < source.width(); ++x) {
            const int a = qAlpha(in[x]);
            // c * a / 255 to the nearest integer; 255 is odd, so there is never a tie.
            const auto scale = [a](int c) { return (c * a + 127) / 255; };
            out[x] = qRgba(scale(qRed(in[x])), scale(qGreen(in[x])), scale(qBlue(in[x])), a);
        }
    }
    return result;
}

QRegion OpaqueRegion(const QImage& picture) {
    return RegionOfAlpha(picture, QPoint(0, 0), [](int alpha) { return alpha > 0; });
}

QRegion TransparentPixels(const QImage& picture, QPoint offset) {
    return RegionOfAlpha(picture, offset, [](int alpha) { return alpha == 0; });
}

QRegion BuildWindowRegion(const QRect& panelBounds, const std::vector<ControlShape>& controls) {
    QRegion region(panelBounds);
    for (const ControlShape& control : controls) {
        if (!control.visible || control.isBackground)
            continue;
        region += control.bounds;
        // The control's rectangle has just been added, so toggling one of its pixels always removes
        // it: the same as taking the transparent pixels out.
        if (control.isImageButton && control.picture.hasAlphaChannel())
            region -= TransparentPixels(control.picture, control.bounds.topLeft());
    }
    return region;
}

QImage BuildDragMask(const QSize& size, const std::vector<ControlShape>& controls) {
    QImage mask(size, QImage::Format_Grayscale8);
    mask.fill(0);
    for (const ControlShape& control : controls) {
        if (!control.visible || control.tag == 0 || control.isImageButton)
            continue;
        const QRect area = control.bounds.intersected(mask.rect());
        for (int y = area.top(); y <= area.bottom(); ++y)
            std::fill_n(mask.scanLine(y) + area.left(), area.width(), uchar{255});
    }
    return mask;
}

HitAnswer WMNCHitTest(bool enabled, bool foregroundLayer, const QImage& dragMask, QPoint point) {
    if (!enabled)
        return HitAnswer::Nowhere;
    if (!foregroundLayer)
        return HitAnswer::Caption;
    const bool dragPoint = dragMask.valid(point) && dragMask.constScanLine(point.y())[point.x()] != 0;
    return dragPoint ? HitAnswer::Caption : HitAnswer::Client;
}

}  // namespace brightmoor::window
