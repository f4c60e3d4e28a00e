#pragma once

#include <string>

#include "platform/window_thread.h"

namespace brightmoor::bench {

// Fetches `url` through the launcher's file transfer into `outFolder`, with the entries of `listPath`
// (lines of path, tab, MD5 in hex, tab, compressed size, and for a signed release tab, SHA-256 in hex,
// tab, length). Returns the process exit code: 0 when every
// entry arrived with its digest.
// Window calls go through `windowThread`; by default they run inline, as in a headless run.
int FetchWithEngine(const std::string& url, const std::string& listPath, const std::string& outFolder,
                    platform::WindowThread* windowThread = nullptr);

}  // namespace brightmoor::bench
