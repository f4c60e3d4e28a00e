/*
 * Carries the worker's progress, label, button and taskbar changes to the window's controls. Most
 * calls run their change through Synchronize with the stop token, so the worker waits and the call
 * gives up once a stop is requested. QueueCheckPosition only queues. MarkStatus and TotalMax touch
 * the controls directly on the calling thread. ShowBox goes straight to the platform's box.
 */
#include "engine/worker/window_reporter.h"

#include "platform/message_box.h"

namespace brightmoor::engine {

// A negative or too large index gives an empty text: with 5 texts, n = 5 and n = -1 both give "".
std::string MessageText(const std::vector<std::string>& texts, int n) {
    if (n < 0 || static_cast<std::size_t>(n) >= texts.size())
        return {};
    return texts[static_cast<std::size_t>(n)];
}

WindowReporter::WindowReporter(const DownloadSettings& settings, Taskbar* const& taskbar,
                               platform::WindowThread& windowThread, std::stop_token stop)
    : settings_(settings), taskbar_(taskbar), windowThread_(windowThread), stop_(std::move(stop)) {}

void WindowReporter::UpdateUI() {
    windowThread_.Synchronize(
        [this] {
            // Only fields flagged as changed are applied, and each flag is cleared, so a repeated
            // call with nothing new sets no control.
            Fields& f = Pending();
            // Positions go before maxima so that the taskbar value below is taken against the maximum the
            // bar had until now; the bars accept a position above their maximum.
            if (f.filePositionChanged) {
                settings_.fileBar->SetPosition(f.filePosition);
                f.filePositionChanged = false;
            }
            if (f.fileMaxChanged) {
                settings_.fileBar->SetMax(f.fileMax);
                f.fileMaxChanged = false;
            }
            if (f.totalPositionChanged) {
                settings_.totalBar->SetPosition(f.totalPosition);
                // The taskbar_ reference is read at each call, so the pointer's current value is
                // used; null skips it. The values are taken back from the bar after SetPosition.
                if (Taskbar* button = taskbar_)
                    button->SetProgressValue(settings_.totalBar->Position(), settings_.totalBar->Max());
                f.totalPositionChanged = false;
            }
            if (f.totalMaxChanged) {
                settings_.totalBar->SetMax(f.totalMax);
                f.totalMaxChanged = false;
            }
            if (f.statusTextChanged) {
                settings_.statusLabel->SetText(f.statusText);
                f.statusTextChanged = false;
            }
            if (f.transferTextChanged) {
                settings_.transferLabel->SetText(f.transferText);
                f.transferTextChanged = false;
            }
            if (f.speedTextChanged) {
                settings_.speedLabel->SetText(f.speedText);
                f.speedTextChanged = false;
            }
        },
        stop_);
}

void WindowReporter::UpdateButtons(bool enabled) {
    windowThread_.Synchronize(
        [this, enabled] {
            settings_.startButton->SetEnabled(enabled);
            settings_.checkButton->SetEnabled(enabled);
        },
        stop_);
}

void WindowReporter::SetLineVisible(TransferLine line, bool visible) {
    // Any line other than Transfer means the speed label.
    Label* label = line == TransferLine::Transfer ? settings_.transferLabel : settings_.speedLabel;
    windowThread_.Synchronize([label, visible] { label->SetVisible(visible); }, stop_);
}

void WindowReporter::SetTaskbarState(TaskbarProgressState state) {
    windowThread_.Synchronize(
        [this, state] {
            if (Taskbar* button = taskbar_)
                button->SetProgressState(state);
        },
        stop_);
}

void WindowReporter::MarkStatus(int tag) {
    settings_.statusLabel->SetTag(tag);
}

std::string WindowReporter::MessageText(int n) const {
    // Without a text table every message is empty.
    return settings_.texts ? engine::MessageText(*settings_.texts, n) : std::string();
}

void WindowReporter::ShowBox(const std::string& text, const std::string& caption,
                             platform::MessageIcon icon) {
    platform::ShowMessageBox(text, caption, icon);
}

void WindowReporter::QueueCheckPosition(std::int64_t position) {
    ProgressBar* bar = settings_.totalBar;
    // The lambda holds copies of the bar pointer and position, as the worker does not wait for it;
    // unlike the other calls it takes no stop token.
    windowThread_.Queue([bar, position] { bar->SetPosition(position); });
}

bool WindowReporter::ShowCheckPosition(std::int64_t position) {
    ProgressBar* bar = settings_.totalBar;
    return windowThread_.Synchronize([bar, position] { bar->SetPosition(position); }, stop_);
}

// Read on the calling thread, not through the window thread.
std::int64_t WindowReporter::TotalMax() const {
    return settings_.totalBar->Max();
}

}  // namespace brightmoor::engine
