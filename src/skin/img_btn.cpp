/*
 * Runs a four-faced image button whose face pictures may be vertical strips of animation frames.
 * Each face setter splits its picture against the control's current size at once. The timer
 * started in the constructor splits all four faces again on its first tick and after a nonzero
 * SetFramesCount, then shows the current frame of face_ and advances one frame counter that all
 * faces share. Mouse events move face_ between up, over and down, and a left press released inside
 * the control emits clicked.
 */
#include "skin/img_btn.h"

#include <QMouseEvent>

#include "platform/message_box.h"

namespace brightmoor::skin {

// The timer starts at the default 1000 ms, so the first split and the first frame shown happen on
// its first tick, not here.
TImgBtn::TImgBtn(QWidget* parent) : ImageControl(parent) {
    timer_.setInterval(static_cast<int>(interval_));
    connect(&timer_, &QTimer::timeout, this, &TImgBtn::OnTimer);
    timer_.start();
}

TImgBtn::~TImgBtn() {
    timer_.stop();
}

// Both Qt's enabled state and enabledFlag_ are kept: a press checks enabledFlag_, while release,
// enter and leave check isEnabled().
void TImgBtn::SetEnabled(bool enabled) {
    if (enabled) {
        SetPicture(upPict_);
        face_ = TImgBtnFace::ifUp;
    } else {
        SetPicture(disPict_);
        face_ = TImgBtnFace::ifDisabled;
    }
    setEnabled(enabled);
    enabledFlag_ = enabled;
}

void TImgBtn::SetFramesCount(std::uint32_t count) {
    currentFrame_ = 0;
    // framesCount_ is never 0, so the modulo in OnTimer always has a nonzero divisor.
    if (count == 0) {
        framesCount_ = 1;
        return;
    }
    framesCount_ = count;
    // Makes the next tick split every face with the new count.
    framesReady_ = false;
}

void TImgBtn::SetInterval(std::uint32_t milliseconds) {
    interval_ = milliseconds;
    // A 0 ms timer fires whenever the event loop is idle and keeps a core busy; 0 means no animation.
    if (milliseconds == 0) {
        timer_.stop();
        return;
    }
    // QTimer takes an int, so 3000000000 ms is clamped to 2147483647.
    timer_.setInterval(static_cast<int>(std::min<std::uint32_t>(milliseconds, INT32_MAX)));
    if (!timer_.isActive())
        timer_.start();
}

void TImgBtn::SetOverPict(const QImage& picture) {
    overPict_ = picture;
    preprocess(picture, overFrames_);
}

void TImgBtn::SetDownPict(const QImage& picture) {
    downPict_ = picture;
    preprocess(picture, downFrames_);
}

void TImgBtn::SetUpPict(const QImage& picture) {
    upPict_ = picture;
    preprocess(picture, upFrames_);
}

void TImgBtn::SetDisPict(const QImage& picture) {
    disPict_ = picture;
    preprocess(picture, disFrames_);
}

const std::vector<QImage>& TImgBtn::Frames(TImgBtnFace face) const {
    switch (face) {
        case TImgBtnFace::ifDisabled:
            return disFrames_;
        case TImgBtnFace::ifDown:
            return downFrames_;
        case TImgBtnFace::ifOver:
            return overFrames_;
        case TImgBtnFace::ifUp:
            break;
    }
    return upFrames_;
}

const QImage& TImgBtn::CurrentImage(TImgBtnFace face) const {
    const auto& frames = Frames(face);
    if (!frames.empty())
        // The lists were filled with an earlier count when SetFramesCount(0) follows a split; stay inside.
        return frames[currentFrame_ < frames.size() ? currentFrame_ : 0];
    // With no frames (not split yet, a picture exactly the control's size, a size mismatch or a
    // null picture), the whole picture is shown.
    switch (face) {
        case TImgBtnFace::ifDisabled:
            return disPict_;
        case TImgBtnFace::ifDown:
            return downPict_;
        case TImgBtnFace::ifOver:
            return overPict_;
        case TImgBtnFace::ifUp:
            break;
    }
    return upPict_;
}

void TImgBtn::ShowCurrentImage(TImgBtnFace face) {
    SetPicture(CurrentImage(face));
}

void TImgBtn::OnTimer() {
    if (!framesReady_) {
        framesReady_ = true;
        preprocess(overPict_, overFrames_);
        preprocess(downPict_, downFrames_);
        preprocess(upPict_, upFrames_);
        preprocess(disPict_, disFrames_);
    }
    ShowCurrentImage(face_);
    // Wraps at framesCount_: with 4 frames the counter runs 0, 1, 2, 3, 0.
    currentFrame_ = (currentFrame_ + 1) % framesCount_;
}

void TImgBtn::mousePressEvent(QMouseEvent* event) {
    // Only the left button of an enabled button shows the down face; pressed_ then stops enter and
    // leave from replacing it until release.
    if (event->button() == Qt::LeftButton && enabledFlag_) {
        ShowCurrentImage(TImgBtnFace::ifDown);
        pressed_ = true;
        face_ = TImgBtnFace::ifDown;
    }
    ImageControl::mousePressEvent(event);
}

void TImgBtn::mouseReleaseEvent(QMouseEvent* event) {
    // A press and release of the left button on the control is a click, as with any push button.
    const bool click = event->button() == Qt::LeftButton && pressed_ && isEnabled() &&
                       rect().contains(event->position().toPoint());
    if (event->button() == Qt::LeftButton && isEnabled()) {
        ShowCurrentImage(TImgBtnFace::ifUp);
        face_ = TImgBtnFace::ifUp;
    }
    pressed_ = false;
    ImageControl::mouseReleaseEvent(event);
    // The signal comes last, after pressed_ is cleared and the up face is shown, so a slot sees
    // the button at rest.
    if (click)
        Q_EMIT clicked();
}

void TImgBtn::enterEvent(QEnterEvent* event) {
    OnMouseEnter();
    ImageControl::enterEvent(event);
}

void TImgBtn::leaveEvent(QEvent* event) {
    OnMouseLeave();
    ImageControl::leaveEvent(event);
}

void TImgBtn::OnMouseEnter() {
    if (isEnabled() && !pressed_) {
        ShowCurrentImage(TImgBtnFace::ifOver);
        face_ = TImgBtnFace::ifOver;
    }
}

void TImgBtn::OnMouseLeave() {
    if (isEnabled() && !pressed_) {
        ShowCurrentImage(TImgBtnFace::ifUp);
        face_ = TImgBtnFace::ifUp;
    }
}

void TImgBtn::preprocess(const QImage& picture, std::vector<QImage>& frames) {
    frames.clear();
    if (picture.isNull())
        return;
    const int w = width();
    const int h = height();
    // A picture exactly the control's size is not split; CurrentImage then shows it whole.
    if (picture.size() == QSize(w, h))
        return;
    // The strip stacks framesCount_ blocks of the control's size: an 80x30 control with 4 frames
    // needs an 80x120 picture. The product is 64-bit so it cannot overflow.
    const std::int64_t stripHeight = std::int64_t{framesCount_} * h;
    if (picture.width() == w && picture.height() == stripHeight) {
        // Palette and greyscale strips are widened to 8-bit truecolour first, so the exclusive-or
        // always works on three colour bytes per pixel.
        const QImage strip = picture.convertToFormat(QImage::Format_ARGB32);
        frames.reserve(framesCount_);
        frames.push_back(strip.copy(0, 0, w, h));
        for (std::uint32_t i = 1; i < framesCount_; ++i) {
            // Each later frame is the previous frame with the next block XORed in, so the strip
            // stores differences between frames.
            QImage frame = frames.back().copy();
            for (int r = 0; r < h; ++r) {
                const auto* delta =
                    reinterpret_cast<const QRgb*>(strip.constScanLine(static_cast<int>(i) * h + r));
                auto* pixel = reinterpret_cast<QRgb*>(frame.scanLine(r));
                // Alpha comes from frame 0; only the three colour bytes carry the delta.
                for (int c = 0; c < w; ++c)
                    pixel[c] ^= delta[c] & 0x00FFFFFFu;
            }
            frames.push_back(std::move(frame));
        }
        return;
    }
    // Any other size leaves the frames empty and shows a message box naming the control, the
    // picture's size and the expected strip size.
    platform::ShowMessageBox("Wymiarowości się nie zgadzają w \"" + objectName().toStdString() + "\".",
                             std::to_string(picture.width()) + "x" + std::to_string(picture.height()) + "; " +
                                 std::to_string(w) + "x" + std::to_string(stripHeight),
                             platform::MessageIcon::None);
}

}  // namespace brightmoor::skin
