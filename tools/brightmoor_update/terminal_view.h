#pragma once
// The launcher's status lines and bars for a terminal: one progress line redrawn in place while stdout
// is a terminal, nothing while it is not. Message boxes become lines on stderr.

#include <cstdint>
#include <mutex>
#include <string>

#include "engine/run/controls.h"

namespace brightmoor::tools {

class TerminalView {
  public:
    explicit TerminalView(bool interactive);

    engine::Label& Status() { return status_; }
    engine::Label& Transfer() { return transfer_; }
    engine::Label& Speed() { return speed_; }
    engine::ProgressBar& FileBar() { return fileBar_; }
    engine::ProgressBar& TotalBar() { return totalBar_; }
    engine::Button& StartButton() { return button_; }
    engine::Button& CheckButton() { return button_; }

    // "CAPTION: TEXT" on stderr, after clearing the progress line.
    void ShowBox(const std::string& text, const std::string& caption);
    // Clears the progress line and prints the status line's last text on stdout.
    void Finish();
    const std::string& StatusText() const { return status_.text; }

  private:
    struct Line final : engine::Label {
        explicit Line(TerminalView& owner) : view(owner) {}
        void SetText(const std::string& value) override {
            text = value;
            view.Redraw();
        }
        void SetVisible(bool value) override {
            visible = value;
            view.Redraw();
        }
        TerminalView& view;
        std::string text;
        bool visible = true;
    };
    struct Bar final : engine::ProgressBar {
        void SetPosition(std::int64_t value) override { position = value; }
        void SetMax(std::int64_t value) override { max = value; }
        std::int64_t Position() const override { return position; }
        std::int64_t Max() const override { return max; }
        std::int64_t position = 0;
        std::int64_t max = 100;
    };
    struct NoButton final : engine::Button {
        void SetEnabled(bool) override {}
    };

    void Redraw();
    void ClearLine();

    bool interactive_;
    std::mutex output_;
    bool lineShown_ = false;
    Line status_{*this};
    Line transfer_{*this};
    Line speed_{*this};
    Bar fileBar_;
    Bar totalBar_;
    NoButton button_;
};

}  // namespace brightmoor::tools
