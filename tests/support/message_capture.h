#pragma once
// Collects the message boxes shown while it lives, instead of printing them.

#include <mutex>
#include <string>
#include <vector>

#include "platform/message_box.h"

namespace brightmoor::testing {

struct ShownBox {
    std::string text;
    std::string caption;
    platform::MessageIcon icon;
};

class MessageCapture {
  public:
    MessageCapture() {
        previous_ = platform::SetMessagePresenter(
            [this](const std::string& text, const std::string& caption, platform::MessageIcon icon) {
                std::lock_guard lock(mutex_);
                boxes_.push_back({text, caption, icon});
            });
    }
    ~MessageCapture() { platform::SetMessagePresenter(previous_); }
    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;

    // A presenter that records here, for code that is handed where its boxes go.
    platform::MessagePresenter Presenter() {
        return [this](const std::string& text, const std::string& caption, platform::MessageIcon icon) {
            std::lock_guard lock(mutex_);
            boxes_.push_back({text, caption, icon});
        };
    }

    std::vector<ShownBox> Boxes() const {
        std::lock_guard lock(mutex_);
        return boxes_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<ShownBox> boxes_;
    platform::MessagePresenter previous_;
};

}  // namespace brightmoor::testing
