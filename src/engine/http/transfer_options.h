#pragma once
// The options every transfer of a run sets, and nothing else: redirects are not followed, no user agent is
// sent and an HTTP error status is not a failure, so an error page reaches the write callback like data.

#include <curl/curl.h>

namespace brightmoor::engine {

class TDownloaderThread;

// A server that stops sending in the middle of a reply would otherwise hold the worker for ever; libcurl
// by itself bounds only the connection set-up. A transfer that moves fewer than one byte a second for
// this long is given up (and fails like any other transfer). A minute leaves room for a batch script
// that starts slowly.
inline constexpr long kDefaultStallLimitSeconds = 60;

// TLS verification is on unless the launcher was built with verification switched off; nothing at run
// time can turn it off.
bool SkipsPeerVerification();
bool SkipsHostVerification();

// The list transfer: worker's `url`, ListWriteCallback into `listBuffer`, HeaderCallback for the length.
void SetListTransferOptions(CURL* handle, TDownloaderThread& worker);
// A file transfer: FileWriteCallback with the worker; the caller sets the URL (and a POST body).
void SetFileTransferOptions(CURL* handle, TDownloaderThread& worker);

// Starts the speed measurement and performs the transfer; 0 (CURLE_OK) is success.
CURLcode PerformTransfer(CURL* handle, TDownloaderThread& worker);

}  // namespace brightmoor::engine
