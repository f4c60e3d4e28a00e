#pragma once
// The background worker of one update run. It owns the transfer state (libcurl handle, decoder, digest,
// the file being written) and reports to the window only through UpdateUI and UpdateButtons, which run on
// the window thread while the worker waits, so the pending values need no lock.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/http/easy_handle.h"
#include "engine/transfer/bz2_decoder.h"
#include "engine/transfer/md5_context.h"
#include "engine/transfer/output_file.h"
#include "engine/update_list/file_entry.h"
#include "engine/worker/controls.h"
#include "engine/worker/download_settings.h"
#include "engine/worker/fields.h"
#include "platform/thread.h"
#include "platform/window_thread.h"

namespace brightmoor::engine {

// Status messages the worker shows; the numbers index the language's message texts.
namespace message {
inline constexpr int kCheckingFiles = 1;
inline constexpr int kCouldNotUpdate = 3;
inline constexpr int kDownloading = 4;  // followed by the entry's path
inline constexpr int kDownloadComplete = 6;
inline constexpr int kAllUpToDate = 7;
inline constexpr int kDownloadingList = 8;
inline constexpr int kFileInUse = 16;
inline constexpr int kPathCaseSensitive = 17;
}  // namespace message

// Entry n of `texts`, or an empty text when the language has no such entry.
std::string MessageText(const std::vector<std::string>& texts, int n);

class TDownloaderThread final : public platform::Thread {
  public:
    // The body of the run; the worker calls it once on its own thread.
    using RunBody = std::function<void(TDownloaderThread&)>;

    // Without a server address ending in "/" the launcher cannot work at all: the address box is shown
    // and the process ends with exit code 1 before any thread starts. `taskbar` and `lastAppliedStamp`
    // are the window's and the process's; both outlive the worker, and the taskbar pointer may be null.
    TDownloaderThread(bool createSuspended, const DownloadSettings& settings, Taskbar* const& taskbar,
                      double& lastAppliedStamp, platform::WindowThread& windowThread, RunBody runBody = {});
    // Waits for the run to end.
    ~TDownloaderThread() override;

    const DownloadSettings& Settings() const { return settings_; }
    Taskbar* TaskbarButton() const { return taskbar_; }
    double& LastAppliedStamp() const { return lastAppliedStamp_; }
    platform::WindowThread& Window() const { return windowThread_; }

    // Applies the pending items on the window thread, positions before maxima, and waits for it.
    void UpdateUI();
    // Enables or disables both buttons as `buttonsEnabled` says, on the window thread.
    void UpdateButtons();
    // Shows or hides a label on the window thread.
    void SetLabelVisible(Label* label, bool visible);
    // Marks the status label with message n and queues its text (UpdateUI applies it).
    void QueueStatus(int n);
    // The same for message n followed by `path`.
    void QueueStatusWithPath(int n, std::string_view path);
    std::string MessageText(int n) const;

    // True once any file of this run was written with a digest other than the listed one: the file stays
    // on disk, but the run must not count as a success.
    bool HadDigestMismatch() const { return hadDigestMismatch; }
    // True when the list being received has reached its end marker. A reply that simply stops inside a
    // stream is a successful transfer to libcurl; only this tells that an entry is still incomplete (its
    // file cut short and never checked), so the downloads must not report success without it.
    bool AllEntriesReceived() const {
        return entries != nullptr && (current >= entries->size() || (*entries)[current].IsEndMarker());
    }

    // Transfer state, shared by the list transfer, the file callback and the run's steps.
    std::int64_t lastTick = 0;  // start of the transfer, later the last speed update
    std::int64_t now = 0;
    const std::int64_t tickFrequency;
    bool buttonsEnabled = false;
    DownloadList* entries = nullptr;  // the list being received
    std::size_t current = 0;          // index in `entries` of the entry being received
    int lastDecodeResult = BZ_OK;
    OutputFile outputFile;
    std::string url;
    std::string listBuffer;  // body of the update list
    std::int64_t received = 0;
    std::int64_t total = 0;
    std::int64_t receivedAtLastTick = 0;
    Fields pending;

    EasyHandle easy;          // the run's transfer handle
    Bz2Decoder decoder;       // kept across the transfers of one sequence
    Md5Context digest;        // of the entry being received
    std::string serverReply;  // a reply chunk that was not bzip2 data, from where a stream was due
    bool hadDigestMismatch = false;

    // Seconds without a single byte after which a transfer is given up.
    long stallLimitSeconds;
    // Name of the running launcher's file: a file of that name is received beside it as name + ".new".
    std::string ownExecutableName;
    // Folder the list's paths are relative to; empty means the working folder.
    std::filesystem::path localFolder;

    File& CurrentEntry() { return (*entries)[current]; }

  protected:
    void Execute() override;

  private:
    DownloadSettings settings_;
    Taskbar* const& taskbar_;
    double& lastAppliedStamp_;
    platform::WindowThread& windowThread_;
    RunBody runBody_;
};

}  // namespace brightmoor::engine
