/*
 * Sets the libcurl options of list and file transfers, performs them and keeps libcurl's result in
 * the session. Both setups share SetCommonOptions: the session as write data, the error buffer,
 * the speed floor and stall time, and a progress callback that aborts once a stop is requested.
 * File transfers wrap curl_easy_perform in the sequence's BeginReply and EndReply.
 * TransportFailureText later turns the stored lastTransport into text. TLS checks can be skipped
 * only through build-time macros.
 */
#include "engine/http/transfer_options.h"

#include "engine/http/file_write_callback.h"
#include "engine/http/list_transfer.h"
#include "engine/http/performance_counter.h"

#ifndef BRIGHTMOOR_SKIP_TLS_PEER_VERIFICATION
// Defaults to 0, which leaves libcurl's certificate check on; only a build that defines the macro
// as nonzero skips it.
#define BRIGHTMOOR_SKIP_TLS_PEER_VERIFICATION 0
#endif
#ifndef BRIGHTMOOR_SKIP_TLS_HOST_VERIFICATION
#define BRIGHTMOOR_SKIP_TLS_HOST_VERIFICATION 0
#endif

namespace brightmoor::engine {
namespace {

constexpr bool kSkipPeerVerification = BRIGHTMOOR_SKIP_TLS_PEER_VERIFICATION;
constexpr bool kSkipHostVerification = BRIGHTMOOR_SKIP_TLS_HOST_VERIFICATION;

// libcurl calls this periodically even while no data flows, so a stop also ends a stalled
// transfer; returning 1 aborts it with CURLE_ABORTED_BY_CALLBACK.
int StopWhenTerminated(void* session, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<TransferSession*>(session)->StopRequested() ? 1 : 0;
}

void SetCommonOptions(CURL* handle, TransferSession& session) {
    // Both write callbacks cast this pointer back to TransferSession, so the session must outlive
    // every transfer on the handle.
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &session);
    if (kSkipPeerVerification)
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 0L);
    if (kSkipHostVerification)
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 0L);
    // libcurl writes its message here, up to CURL_ERROR_SIZE bytes, during each transfer.
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, session.transferError);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedFloor);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, session.stallLimitSeconds);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &StopWhenTerminated);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &session);
    // Without this the progress callback is never called and a stop request would go unnoticed.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
}

}  // namespace

bool SkipsPeerVerification() {
    return kSkipPeerVerification;
}

bool SkipsHostVerification() {
    return kSkipHostVerification;
}

void SetListTransferOptions(CURL* handle, TransferSession& session) {
    curl_easy_setopt(handle, CURLOPT_URL, session.url.c_str());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &ListWriteCallback);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &HeaderCallback);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &session);
    SetCommonOptions(handle, session);
}

void SetFileTransferOptions(CURL* handle, TransferSession& session) {
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &FileWriteCallback);
    SetCommonOptions(handle, session);
}

CURLcode PerformListTransfer(CURL* handle, TransferSession& session) {
    // ListWriteCallback measures its average speed from this tick.
    session.lastTick = ReadPerformanceCounter();
    session.listOverLimit = false;
    // Cleared so that a message from an earlier transfer is not reported for this one.
    session.transferError[0] = '\0';
    session.lastTransport = curl_easy_perform(handle);
    return session.lastTransport;
}

ReplyOutcome PerformFileTransfer(CURL* handle, TransferSession& session, CURLcode* transport) {
    // FileWriteCallback feeds the sequence during curl_easy_perform, so the reply must be opened
    // first.
    session.Sequence().BeginReply();
    session.transferError[0] = '\0';
    const CURLcode result = curl_easy_perform(handle);
    session.lastTransport = result;
    if (transport)
        *transport = result;
    // The sequence judges the reply from what it decoded, given only whether the transport
    // succeeded.
    return session.Sequence().EndReply(result == CURLE_OK);
}

std::string TransportFailureText(const TransferSession& session) {
    switch (session.lastTransport) {
        case CURLE_OK:
        case CURLE_WRITE_ERROR:          // the write callback refused the bytes and said why
        case CURLE_ABORTED_BY_CALLBACK:  // the worker is being deleted
            return {};
        default:
            // The buffer is filled on most failures; the code's generic text stands in where it is not.
            return session.transferError[0] != '\0' ? std::string(session.transferError)
                                                    : curl_easy_strerror(session.lastTransport);
    }
}

}  // namespace brightmoor::engine
