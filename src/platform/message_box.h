#pragma once
// Message boxes without an owner window. The box is shown on the window thread and blocks its caller
// until it is closed. Without a window (tools, headless runs) the caption and text go to stderr and the
// box counts as answered with OK.

#include <functional>
#include <string>

namespace brightmoor::platform {

enum class MessageIcon { None, Error, Warning, Information };

using MessagePresenter =
    std::function<void(const std::string& text, const std::string& caption, MessageIcon)>;

void ShowMessageBox(const std::string& text, const std::string& caption, MessageIcon icon);

// The window installs a presenter that shows real boxes; an empty function restores stderr.
// Returns the presenter that was in place.
MessagePresenter SetMessagePresenter(MessagePresenter presenter);

}  // namespace brightmoor::platform
