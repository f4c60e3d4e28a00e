#include "engine/http/transfer_options.h"

#include "engine/http/list_transfer.h"
#include "engine/transfer/file_write_callback.h"
#include "engine/worker/downloader_thread.h"
#include "engine/worker/performance_counter.h"

#ifndef BRIGHTMOOR_SKIP_TLS_PEER_VERIFICATION
#define BRIGHTMOOR_SKIP_TLS_PEER_VERIFICATION 0
#endif
#ifndef BRIGHTMOOR_SKIP_TLS_HOST_VERIFICATION
#define BRIGHTMOOR_SKIP_TLS_HOST_VERIFICATION 0
#endif

namespace brightmoor::engine {
namespace {

constexpr bool kSkipPeerVerification = BRIGHTMOOR_SKIP_TLS_PEER_VERIFICATION;
constexpr bool kSkipHostVerification = BRIGHTMOOR_SKIP_TLS_HOST_VERIFICATION;

int StopWhenTerminated(void* worker, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<TDownloaderThread*>(worker)->Terminated() ? 1 : 0;
}

void SetCommonOptions(CURL* handle, TDownloaderThread& worker) {
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &worker);
    if (kSkipPeerVerification)
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 0L);
    if (kSkipHostVerification)
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, worker.transferError);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedFloor);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, worker.stallLimitSeconds);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &StopWhenTerminated);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &worker);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
}

}  // namespace

bool SkipsPeerVerification() {
    return kSkipPeerVerification;
}

bool SkipsHostVerification() {
    return kSkipHostVerification;
}

void SetListTransferOptions(CURL* handle, TDownloaderThread& worker) {
    curl_easy_setopt(handle, CURLOPT_URL, worker.url.c_str());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &ListWriteCallback);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &HeaderCallback);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &worker);
    SetCommonOptions(handle, worker);
}

void SetFileTransferOptions(CURL* handle, TDownloaderThread& worker) {
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &FileWriteCallback);
    SetCommonOptions(handle, worker);
}

CURLcode PerformListTransfer(CURL* handle, TDownloaderThread& worker) {
    worker.lastTick = ReadPerformanceCounter();
    worker.listOverLimit = false;
    worker.transferError[0] = '\0';
    worker.lastTransport = curl_easy_perform(handle);
    return worker.lastTransport;
}

ReplyOutcome PerformFileTransfer(CURL* handle, TDownloaderThread& worker, CURLcode* transport) {
    worker.Sequence().BeginReply();
    worker.transferError[0] = '\0';
    const CURLcode result = curl_easy_perform(handle);
    worker.lastTransport = result;
    if (transport)
        *transport = result;
    return worker.Sequence().EndReply(result == CURLE_OK);
}

std::string TransportFailureText(const TDownloaderThread& worker) {
    switch (worker.lastTransport) {
        case CURLE_OK:
        case CURLE_WRITE_ERROR:          // the write callback refused the bytes and said why
        case CURLE_ABORTED_BY_CALLBACK:  // the worker is being deleted
            return {};
        default:
            // The buffer is filled on most failures; the code's generic text stands in where it is not.
            return worker.transferError[0] != '\0' ? std::string(worker.transferError)
                                                   : curl_easy_strerror(worker.lastTransport);
    }
}

}  // namespace brightmoor::engine
