#pragma once
// The transfers of one update run: the libcurl handle and what its callbacks write, the transfer
// sequence that takes the files' bytes, and the speed measurement. The session is libcurl's only user
// pointer, and only the thread that runs the transfers touches it; it shows its progress through the
// run's Reporter.

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string>

#include "engine/http/easy_handle.h"
#include "engine/run/reporter.h"
#include "engine/run/run_configuration.h"
#include "engine/transfer/transfer_sequence.h"
#include "engine/update_list/file_entry.h"

namespace brightmoor::engine {

class TransferSession final : private SequenceObserver {
  public:
    // `stop` is the run's: a transfer under way gives up as soon as it is requested.
    TransferSession(Reporter& reporter, std::stop_token stop);

    Reporter& Report() const { return reporter_; }
    bool StopRequested() const { return stop_.stop_requested(); }

    // The file transfers of the run: the self-update's, then the downloads'.
    TransferSequence& Sequence() { return sequence_; }
    const TransferSequence& Sequence() const { return sequence_; }
    // Begins a transfer sequence over `list` at `first` and starts its speed measurement; the entries
    // land in the configuration's folder, and `ownExecutableName`'s entry beside it (TransferSequence).
    void BeginSequence(DownloadList& list, const std::filesystem::path& localFolder,
                       const std::string& ownExecutableName, std::size_t first = 0);

    EasyHandle easy;       // the run's transfer handle
    std::string url;       // of the transfer under way; libcurl does not copy it
    std::string postBody;  // body of the batch request under way; libcurl does not copy it either
    // Seconds below the speed floor (kLowSpeedFloor) after which a transfer is given up.
    long stallLimitSeconds = kDefaultStallLimitSeconds;

    std::string listBuffer;      // body of the update list
    bool listOverLimit = false;  // the list body grew past kListSizeLimit and was refused

    std::int64_t lastTick = 0;  // start of the sequence, later the last speed update
    std::int64_t now = 0;
    const std::int64_t tickFrequency;
    std::int64_t total = 0;  // compressed bytes the sequence is expected to bring
    std::int64_t receivedAtLastTick = 0;

    // libcurl's result and text of the last transfer, for the box that reports a failed one.
    CURLcode lastTransport = CURLE_OK;
    char transferError[CURL_ERROR_SIZE] = {};

  private:
    Reporter& reporter_;
    std::stop_token stop_;
    TransferSequence sequence_{*this};

    void EntryBegun(const File& entry, bool firstOfSequence) override;
    void ChunkTaken() override;
    void EntryFailed(const EntryFailure& failure) override;
};

}  // namespace brightmoor::engine
