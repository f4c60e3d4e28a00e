#pragma once
// One update run, the worker's thread body: the list, the launcher's own image, the local check, the
// downloads, the stored stamp, and the window left with both buttons enabled.

namespace brightmoor::engine {

class TDownloaderThread;

void RunUpdate(TDownloaderThread& worker);

}  // namespace brightmoor::engine
