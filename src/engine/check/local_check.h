#pragma once
// Placeholder until the local check lands: every listed entry is fetched.

#include "engine/update_list/file_entry.h"

namespace brightmoor::engine {

class TDownloaderThread;

void CheckLocalFiles(TDownloaderThread& worker, DownloadList& list, bool quick, double lastAppliedStamp);

}  // namespace brightmoor::engine
