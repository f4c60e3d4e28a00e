/*
 * Swaps in a presenter that appends each box's text, caption and icon to boxes, and puts the
 * earlier presenter back on destruction.
 */
#pragma once

#include <string>
#include <vector>

#include "platform/message_box.h"

namespace brightmoor::testing {

// Collects the message boxes shown while it lives instead of printing them.
class BoxRecorder {
  public:
    struct Box {
        std::string text;
        std::string caption;
        platform::MessageIcon icon;
    };
    BoxRecorder() {
        previous_ = platform::SetMessagePresenter(
            [this](const std::string& text, const std::string& caption, platform::MessageIcon icon) {
                boxes.push_back({text, caption, icon});
            });
    }
    ~BoxRecorder() { platform::SetMessagePresenter(previous_); }
    // Copying is deleted because the installed presenter captures this.
    BoxRecorder(const BoxRecorder&) = delete;
    BoxRecorder& operator=(const BoxRecorder&) = delete;

    std::vector<Box> boxes;

  private:
    platform::MessagePresenter previous_;
};

}  // namespace brightmoor::testing
