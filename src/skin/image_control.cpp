#include "skin/image_control.h"

#include <QPainter>

namespace brightmoor::skin {

ImageControl::ImageControl(QWidget* parent) : QWidget(parent) {}

void ImageControl::SetPicture(const QImage& picture) {
    // A button's timer shows its current face on every tick (every 30 ms for the Start button), almost
    // always the very picture on show. Repainting it would repaint the translucent window behind it too.
    const bool alreadyShown = !picture.isNull() && picture.cacheKey() == picture_.cacheKey();
    picture_ = picture;
    if (autoSize_ && !picture_.isNull())
        resize(picture_.size());
    if (!alreadyShown)
        update();
}

void ImageControl::SetAutoSize(bool autoSize) {
    autoSize_ = autoSize;
    if (autoSize_ && !picture_.isNull())
        resize(picture_.size());
}

void ImageControl::paintEvent(QPaintEvent*) {
    if (picture_.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(0, 0, picture_);
}

}  // namespace brightmoor::skin
