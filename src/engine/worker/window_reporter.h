#pragma once
// The run's reporter for a window: every change reaches the controls on the window thread while the
// worker waits (queued where the worker does not wait for it), so the pending values need no lock.
// The launcher's window, brightmoor-update's terminal, the benchmarks and the tests all hand it their
// controls; none of it needs Qt.

#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/run/download_settings.h"
#include "engine/run/reporter.h"
#include "platform/window_thread.h"

namespace brightmoor::engine {

// Entry n of `texts`, or an empty text when the language has no such entry.
std::string MessageText(const std::vector<std::string>& texts, int n);

class WindowReporter final : public Reporter {
  public:
    // The controls and texts of `settings`, and `taskbar`, are the window's and outlive the reporter; the
    // taskbar pointer may be null (no desktop support). Window calls give up once `stop` is requested.
    WindowReporter(const DownloadSettings& settings, Taskbar* const& taskbar,
                   platform::WindowThread& windowThread, std::stop_token stop);

    platform::WindowThread& Window() const { return windowThread_; }

    void UpdateUI() override;
    void UpdateButtons(bool enabled) override;
    void SetLineVisible(TransferLine line, bool visible) override;
    void SetTaskbarState(TaskbarProgressState state) override;
    void MarkStatus(int tag) override;
    std::string MessageText(int n) const override;
    void ShowBox(const std::string& text, const std::string& caption, platform::MessageIcon icon) override;
    void QueueCheckPosition(std::int64_t position) override;
    bool ShowCheckPosition(std::int64_t position) override;
    std::int64_t TotalMax() const override;

  private:
    const DownloadSettings& settings_;
    Taskbar* const& taskbar_;
    platform::WindowThread& windowThread_;
    std::stop_token stop_;
};

}  // namespace brightmoor::engine
