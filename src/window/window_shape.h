#pragma once
// The shapes of the launcher's window, computed once at creation: the premultiplied background, the
// set of pixels a click may land on, the foreground's region and drag mask, and the hit-test decision.

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <vector>

namespace brightmoor::window {

// Each colour channel becomes c * a / 255 rounded to the nearest integer (200 at alpha 100 gives 78);
// the alpha stays. The result is in Qt's premultiplied format, ready to be drawn as it is.
QImage Premultiply(const QImage& picture);

// The pixels of `picture` whose alpha is above 0: where the top-level window takes clicks.
QRegion OpaqueRegion(const QImage& picture);
// The pixels of `picture` whose alpha is exactly 0, placed at `offset`.
QRegion TransparentPixels(const QImage& picture, QPoint offset);

// What the region and the drag mask need to know of one control of the foreground layer.
struct ControlShape {
    QRect bounds;
    bool visible = true;
    bool isBackground = false;
    bool isImageButton = false;
    int tag = 0;
    QImage picture;  // an image button's face on show
};

// The panel's rectangle, then every visible control but the background; an image button's fully
// transparent pixels (in a face with per-pixel alpha) are taken out again.
QRegion BuildWindowRegion(const QRect& panelBounds, const std::vector<ControlShape>& controls);

// Black everywhere, white over every visible control with a non-zero tag that is not an image button.
QImage BuildDragMask(const QSize& size, const std::vector<ControlShape>& controls);

enum class HitAnswer { Nowhere, Caption, Client };

// WMNCHitTest's decision for a point in window coordinates: nothing while the window is disabled, a
// caption (the system moves the window) anywhere on the background layer or over a drag area of the
// foreground, the client area (controls, news panel) elsewhere.
HitAnswer WMNCHitTest(bool enabled, bool foregroundLayer, const QImage& dragMask, QPoint point);

}  // namespace brightmoor::window
