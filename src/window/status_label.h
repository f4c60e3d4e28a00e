#pragma once
// A label of the window that the update worker writes through engine::Label. Texts are shown as plain
// text: they carry file paths from the update list, which must never be read as markup.

#include <QLabel>

#include "engine/run/controls.h"

namespace brightmoor::window {

class TStatusLabel final : public QLabel, public engine::Label {
    Q_OBJECT

  public:
    explicit TStatusLabel(QWidget* parent);

    void SetText(const std::string& utf8) override { setText(QString::fromStdString(utf8)); }
    void SetVisible(bool visible) override { setVisible(visible); }
    std::string Text() const { return text().toStdString(); }
};

}  // namespace brightmoor::window
