#pragma once
// A control that shows one picture at its top-left corner and, with AutoSize, takes the picture's size.

#include <QImage>
#include <QWidget>

namespace brightmoor::skin {

class ImageControl : public QWidget {
    Q_OBJECT

  public:
    explicit ImageControl(QWidget* parent = nullptr);

    const QImage& Picture() const { return picture_; }
    // Shows a copy of `picture`: a repaint is requested and, with AutoSize, the control takes its size.
    // The picture already on show (the same image data) changes nothing and repaints nothing.
    void SetPicture(const QImage& picture);

    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool autoSize);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QImage picture_;
    bool autoSize_ = false;
};

}  // namespace brightmoor::skin
