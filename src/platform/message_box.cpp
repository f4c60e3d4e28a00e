/*
 * Sends message boxes to a replaceable presenter held under a mutex, and falls back to stderr when
 * none is installed. SetMessagePresenter swaps in a new presenter and hands back the old one.
 */
#include "platform/message_box.h"

#include <cstdio>
#include <mutex>

namespace brightmoor::platform {
namespace {

std::mutex presenterMutex;
MessagePresenter currentPresenter;

void WriteToStderr(const std::string& text, const std::string& caption, MessageIcon) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    std::fflush(stderr);
}

}  // namespace

void ShowMessageBox(const std::string& text, const std::string& caption, MessageIcon icon) {
    MessagePresenter presenter;
    {
        std::lock_guard lock(presenterMutex);
        // Copied under the lock and called outside it, so a blocking presenter does not hold the
        // mutex and may itself call SetMessagePresenter.
        presenter = currentPresenter;
    }
    if (presenter) {
        presenter(text, caption, icon);
    } else {
        WriteToStderr(text, caption, icon);
    }
}

MessagePresenter SetMessagePresenter(MessagePresenter presenter) {
    std::lock_guard lock(presenterMutex);
    std::swap(currentPresenter, presenter);
    return presenter;
}

}  // namespace brightmoor::platform
