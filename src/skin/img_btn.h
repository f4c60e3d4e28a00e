#pragma once
// The launcher's button: an image control with four faces (up, over, down, disabled), each a picture
// that may be a vertical strip of animation frames, advanced by the button's own timer.

#include <QImage>
#include <QTimer>
#include <cstdint>
#include <vector>

#include "engine/run/controls.h"
#include "skin/image_control.h"

namespace brightmoor::skin {

enum class TImgBtnFace { ifDisabled = 0, ifDown = 1, ifOver = 2, ifUp = 3 };

// The update worker enables and disables it through engine::Button.
class TImgBtn : public ImageControl, public engine::Button {
    Q_OBJECT

  public:
    explicit TImgBtn(QWidget* parent = nullptr);
    ~TImgBtn() override;

    // Shows the whole up (or disabled) picture, never a frame, and switches the face.
    void SetEnabled(bool enabled) override;
    bool Enabled() const { return enabledFlag_; }

    // 0 counts as 1 and keeps the frames as they are; any other count has all four faces split anew
    // on the next tick. Either way the animation restarts at frame 0.
    void SetFramesCount(std::uint32_t count);
    std::uint32_t FramesCount() const { return framesCount_; }
    // 0 stops the timer: no animation, and no split of directly assigned pictures either.
    void SetInterval(std::uint32_t milliseconds);
    std::uint32_t Interval() const { return interval_; }

    // Copy `picture` into the face and split it into frames at once; the face on show does not change.
    void SetOverPict(const QImage& picture);
    void SetDownPict(const QImage& picture);
    void SetUpPict(const QImage& picture);
    void SetDisPict(const QImage& picture);

    // The face pictures themselves. A picture assigned here is split only on the next tick that finds
    // the frames out of date (after construction or SetFramesCount); until then a face that has frames
    // keeps showing the frames of its earlier picture.
    QImage& OverPict() { return overPict_; }
    QImage& DownPict() { return downPict_; }
    QImage& UpPict() { return upPict_; }
    QImage& DisPict() { return disPict_; }

    TImgBtnFace Face() const { return face_; }
    bool Pressed() const { return pressed_; }
    std::uint32_t CurrentFrame() const { return currentFrame_; }
    const std::vector<QImage>& Frames(TImgBtnFace face) const;
    const QTimer& Timer() const { return timer_; }

    // One tick of the animation timer: split the faces if their frames are out of date, show the
    // current image of the face, advance the shared frame counter.
    void OnTimer();

  Q_SIGNALS:
    void clicked();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    void OnMouseEnter();
    void OnMouseLeave();
    const QImage& CurrentImage(TImgBtnFace face) const;
    void ShowCurrentImage(TImgBtnFace face);
    void preprocess(const QImage& picture, std::vector<QImage>& frames);

    QImage overPict_;
    QImage downPict_;
    QImage upPict_;
    QImage disPict_;
    bool pressed_ = false;
    bool enabledFlag_ = true;
    bool framesReady_ = false;
    QTimer timer_;
    std::uint32_t framesCount_ = 1;
    std::uint32_t currentFrame_ = 0;
    std::uint32_t interval_ = 1000;
    std::vector<QImage> overFrames_;
    std::vector<QImage> downFrames_;
    std::vector<QImage> upFrames_;
    std::vector<QImage> disFrames_;
    TImgBtnFace face_ = TImgBtnFace::ifUp;
};

}  // namespace brightmoor::skin
