#pragma once
// One of the threads that share the local check: each takes the next entry of the list under the shared
// mutex, shows it on the total bar and decides it with no lock held, until it reaches the end marker.

#include <cstddef>
#include <memory>
#include <mutex>

#include "engine/run/run_context.h"
#include "engine/transfer/md5_context.h"
#include "engine/update_list/file_entry.h"
#include "platform/thread.h"

namespace brightmoor::engine {

class DigestLanes;

class TCheckerThread final : public platform::Thread {
  public:
    // Starts at once. `list` ends with the end marker and neither grows nor shrinks until every checker
    // has finished; `nextEntry` is read and advanced only under `mutex`.
    TCheckerThread(const RunContext& run, std::mutex& mutex, std::size_t& nextEntry, DownloadList& list,
                   bool quick, double storedStamp);
    ~TCheckerThread() override;

  protected:
    void Execute() override;

  private:
    Reporter& report_;
    std::stop_token runStop_;
    const std::filesystem::path& localFolder_;
    std::mutex& mutex_;
    std::size_t& nextEntry_;
    DownloadList& list_;
    const DigestMode digestMode_;
    const bool quick_;
    const double storedStamp_;
    std::int64_t positionToShow_ = 0;  // index of the entry this checker took last
    // Reused from file to file; a typical game file arrives in one read.
    static constexpr std::size_t kBlockSize = 256 * 1024;
    std::unique_ptr<char[]> block_;
    Md5Context md5_;

    // Takes the next entry; false when the end marker was taken or the check is to stop.
    bool TakeEntry(std::size_t& index);
    // Decides `entry` as far as it can without its digest; -1 when that settles it, else the file opened
    // for its digest.
    int Decide(File& entry);
    void DigestOneAtATime(File& entry, int descriptor);
    void DigestSideBySide(DigestLanes& lanes);
    bool StopRequested() const;
};

}  // namespace brightmoor::engine
