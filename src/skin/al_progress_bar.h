#pragma once
// A progress bar drawn entirely from skin images: a background, a bar image uncovered as the position
// grows, an optional peak riding on the moving edge and an optional decoration over everything.

#include <QImage>
#include <QWidget>
#include <cstdint>

#include "engine/run/controls.h"

namespace brightmoor::skin {

enum class TProgressDirection { pdLeftToRight = 0, pdRightToLeft = 1, pdBottomToTop = 2, pdTopToBottom = 3 };

// The update worker drives it through engine::ProgressBar.
class TALProgressBar : public QWidget, public engine::ProgressBar {
    Q_OBJECT

  public:
    explicit TALProgressBar(QWidget* parent = nullptr);

    // Every setter stores its value and repaints at once (the caller decides how often the bar is
    // redrawn). None compares with the old value or checks the range.
    void SetBackground(const QImage& png);  // made opaque; the control takes its size
    void SetBar(const QImage& png);         // made opaque
    void SetPeak(const QImage& png);
    void SetDecoration(const QImage& png);
    void SetPeakX(std::int32_t x);
    void SetPeakY(std::int32_t y);
    void SetDecorX(std::int32_t x);
    void SetDecorY(std::int32_t y);
    void SetMin(std::int64_t value);
    void SetMax(std::int64_t value) override;
    void SetPosition(std::int64_t value) override;
    void SetProgressDirection(TProgressDirection direction);

    std::int64_t Min() const { return min_; }
    std::int64_t Max() const override { return max_; }
    std::int64_t Position() const override { return position_; }
    TProgressDirection Direction() const { return direction_; }

    // The pictures, for a window description that fills them in directly without the setters.
    QImage& Background() { return background_; }
    QImage& Bar() { return bar_; }
    QImage& Peak() { return peak_; }
    QImage& Decoration() { return decoration_; }

    // Composes the picture off-screen and copies it to the screen synchronously.
    void Paint();
    // The last composed picture, as it was copied to the screen.
    const QImage& Buffer() const { return buffer_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void Compose();

    QImage bar_;
    QImage background_;
    QImage peak_;
    QImage decoration_;
    QImage buffer_;
    std::int32_t peakOffsetX_ = 0;
    std::int32_t peakOffsetY_ = 0;
    std::int32_t decorationOffsetX_ = 0;
    std::int32_t decorationOffsetY_ = 0;
    std::int64_t position_ = 0;
    std::int64_t min_ = 0;
    std::int64_t max_ = 100;
    TProgressDirection direction_ = TProgressDirection::pdLeftToRight;
};

// Length of the filled part for a travel length `length`: (position - min) * length / (max - min),
// truncated, at most `length`; 0 when position <= min or max <= min.
std::int32_t FillLength(std::int64_t position, std::int64_t min, std::int64_t max, std::int32_t length);

}  // namespace brightmoor::skin
