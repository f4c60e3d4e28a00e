#include "engine/worker/downloader_thread.h"

#include <curl/curl.h>

#include "engine/http/transfer_options.h"
#include "engine/worker/internal_check.h"
#include "engine/worker/performance_counter.h"
#include "engine/worker/update_run.h"
#include "platform/message_box.h"
#include "platform/own_executable.h"
#include "platform/process.h"

namespace brightmoor::engine {

std::string MessageText(const std::vector<std::string>& texts, int n) {
    if (n < 0 || static_cast<std::size_t>(n) >= texts.size())
        return {};
    return texts[static_cast<std::size_t>(n)];
}

TDownloaderThread::TDownloaderThread(bool createSuspended, const DownloadSettings& settings,
                                     Taskbar* const& taskbar, double& lastAppliedStamp,
                                     platform::WindowThread& windowThread, RunBody runBody)
    : tickFrequency(PerformanceCounterFrequency()),
      stallLimitSeconds(kDefaultStallLimitSeconds),
      ownExecutableName(platform::OwnExecutablePath().filename().string()),
      launcherFile(platform::OwnExecutablePath()),
      endAfterFailedDownload([] { platform::ExitProcess(0); }),
      settings_(settings),
      taskbar_(taskbar),
      lastAppliedStamp_(lastAppliedStamp),
      windowThread_(windowThread),
      runBody_(std::move(runBody)) {
    if (settings_.serverUrl.empty() || settings_.serverUrl.back() != '/') {
        platform::ShowMessageBox("Address is not ending with \"/\"! (Did you use Quillmark?)", "Error",
                                 platform::MessageIcon::Error);
        platform::ExitProcess(1);
    }
    BRIGHTMOOR_CHECK(curl_global_init(CURL_GLOBAL_DEFAULT) == 0);
    if (!createSuspended)
        Start();
}

// A window that deletes a running worker waits for it on the window thread, so the worker's pending
// window calls are dropped (they take StopToken()) and a transfer under way is stopped by the progress
// callback; the run then leaves at its next check.
TDownloaderThread::~TDownloaderThread() {
    StopAndWait();
    easy.Free();
    curl_global_cleanup();
}

void TDownloaderThread::Execute() {
    if (runBody_)
        runBody_(*this);
    else
        RunUpdate(*this);
}

void TDownloaderThread::UpdateUI() {
    windowThread_.Synchronize(
        [this] {
            Fields& f = pending;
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
        StopToken());
}

void TDownloaderThread::BeginSequence(DownloadList& list, std::size_t first) {
    sequence_.Begin(list, first);
    lastTick = ReadPerformanceCounter();
}

void TDownloaderThread::UpdateButtons() {
    const bool enabled = buttonsEnabled;
    windowThread_.Synchronize(
        [this, enabled] {
            settings_.startButton->SetEnabled(enabled);
            settings_.checkButton->SetEnabled(enabled);
        },
        StopToken());
}

void TDownloaderThread::SetLabelVisible(Label* label, bool visible) {
    windowThread_.Synchronize([label, visible] { label->SetVisible(visible); }, StopToken());
}

void TDownloaderThread::SetTaskbarState(TaskbarProgressState state) {
    windowThread_.Synchronize(
        [this, state] {
            if (Taskbar* button = taskbar_)
                button->SetProgressState(state);
        },
        StopToken());
}

void TDownloaderThread::QueueStatus(int n) {
    settings_.statusLabel->SetTag(n);
    pending.SetStatusText(MessageText(n));
}

void TDownloaderThread::QueueStatusWithPath(int n, std::string_view path) {
    settings_.statusLabel->SetTag(-n);
    pending.SetStatusText(message::ComposeMessage(MessageText(n), path));
}

std::string TDownloaderThread::MessageText(int n) const {
    return settings_.texts ? engine::MessageText(*settings_.texts, n) : std::string();
}

}  // namespace brightmoor::engine
