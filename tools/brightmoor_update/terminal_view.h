#pragma once
// The launcher's status lines and bars for a terminal: one progress line redrawn in place while stdout
// is a terminal, nothing while it is not. Message boxes become lines on stderr.

#include <cstdint>
#include <mutex>
#include <string>

#include "engine/run/controls.h"
#include "engine/run/quiet_controls.h"

namespace brightmoor::tools {

class TerminalView {
  public:
    explicit TerminalView(bool interactive);

    // The lines and bars the run drives; the terminal has no buttons, so both are one that does nothing.
    engine::RunControls Controls() {
        return {&status_, &transfer_, &speed_, &fileBar_, &totalBar_, &button_, &button_};
    }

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

    void Redraw();
    void ClearLine();

    bool interactive_;
    std::mutex output_;
    bool lineShown_ = false;
    Line status_{*this};
    Line transfer_{*this};
    Line speed_{*this};
    engine::QuietBar fileBar_;
    engine::QuietBar totalBar_;
    engine::QuietButton button_;
};

}  // namespace brightmoor::tools
