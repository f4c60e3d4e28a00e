#include "window/status_label.h"

namespace brightmoor::window {

TStatusLabel::TStatusLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
    // Labels pass mouse presses on to the layer, which decides whether they drag the window.
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
}

}  // namespace brightmoor::window
