#pragma once
// Everything an update run shows goes through this interface: the status line, the two bars and the
// transfer lines, the taskbar entry, the two buttons and the boxes. The run's steps talk to nothing else
// of the window. The launcher's window implements it through the window thread (WindowReporter); a
// headless run, a benchmark or a test hands in controls of its own.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/run/controls.h"
#include "engine/run/fields.h"
#include "engine/run/messages.h"
#include "platform/message_box.h"

namespace brightmoor::engine {

// The two lines shown only while something is being transferred: its size and its speed.
enum class TransferLine { Transfer, Speed };

class Reporter {
  public:
    virtual ~Reporter() = default;

    // The window update being prepared; UpdateUI hands it over.
    Fields& Pending() { return pending_; }
    // Applies the pending items, positions before maxima, and waits until they are shown.
    virtual void UpdateUI() = 0;
    // Enables or disables both buttons.
    virtual void UpdateButtons(bool enabled) = 0;
    virtual void SetLineVisible(TransferLine line, bool visible) = 0;
    virtual void SetTaskbarState(TaskbarProgressState state) = 0;
    // Which status message the label shows (see Label::SetTag), set at once: a failure marks the line
    // before its box, so a language switched while the box is open already rewrites the right text.
    virtual void MarkStatus(int tag) = 0;
    // Message n of the current language; empty when the language has no such entry.
    virtual std::string MessageText(int n) const = 0;
    // A box the user acknowledges; the run waits for it.
    virtual void ShowBox(const std::string& text, const std::string& caption, platform::MessageIcon icon) = 0;
    // ShowBox as the presenter that the list, text and digest helpers take, so their boxes reach the
    // run's one reporting place too. Valid while this reporter lives.
    platform::MessagePresenter Boxes() {
        return [this](const std::string& text, const std::string& caption, platform::MessageIcon icon) {
            ShowBox(text, caption, icon);
        };
    }

    // The local check shows which entry it is at on the total bar alone, without the taskbar: queued
    // while the checkers decide, and waited for before a file's digest. False when the run is stopping.
    virtual void QueueCheckPosition(std::int64_t position) = 0;
    virtual bool ShowCheckPosition(std::int64_t position) = 0;
    // The maximum the total bar last took (the list transfer shows its size against it).
    virtual std::int64_t TotalMax() const = 0;

    // Marks the status label with message n and queues its text (UpdateUI applies it).
    void QueueStatus(int n) {
        MarkStatus(n);
        pending_.SetStatusText(MessageText(n));
    }
    // The same for message n followed by `path`.
    void QueueStatusWithPath(int n, std::string_view path) {
        MarkStatus(-n);
        pending_.SetStatusText(message::ComposeMessage(MessageText(n), path));
    }

  private:
    Fields pending_;
};

}  // namespace brightmoor::engine
