#pragma once
// One of the threads that share the local check: each takes the next entry of the list under the shared
// mutex, shows it on the total bar and decides it with no lock held, until it reaches the end marker.

#include <cstddef>
#include <mutex>

#include "engine/update_list/file_entry.h"
#include "platform/thread.h"

namespace brightmoor::engine {

class TDownloaderThread;

class TCheckerThread final : public platform::Thread {
  public:
    // Starts at once. `list` ends with the end marker and neither grows nor shrinks until every checker
    // has finished; `nextEntry` is read and advanced only under `mutex`.
    TCheckerThread(TDownloaderThread& worker, std::mutex& mutex, std::size_t& nextEntry, DownloadList& list,
                   bool quick, double storedStamp);
    ~TCheckerThread() override;

  protected:
    void Execute() override;

  private:
    TDownloaderThread& worker_;
    std::mutex& mutex_;
    std::size_t& nextEntry_;
    DownloadList& list_;
    const bool quick_;
    const double storedStamp_;
    std::int64_t positionToShow_ = 0;  // index of the entry this checker took last

    // Takes the next entry; false when the end marker was taken or the check is to stop.
    bool TakeEntry(std::size_t& index);
    void Decide(File& entry);
    bool StopRequested() const;
};

}  // namespace brightmoor::engine
