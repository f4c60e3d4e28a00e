#pragma once
// The options every transfer of a run sets, and nothing else: redirects are not followed, no user agent is
// sent and an HTTP error status is not a failure, so an error page reaches the write callback like data.
// Beyond that, a stall limit and a progress callback whose only job is to stop a transfer at once when
// the worker is asked to terminate (the window is deleting it).

#include <curl/curl.h>

#include <string>

#include "engine/http/transfer_session.h"
#include "engine/transfer/transfer_sequence.h"

namespace brightmoor::engine {

// A server that stops sending in the middle of a reply would otherwise hold the worker for ever; libcurl
// by itself bounds only the connection set-up. A floor rather than a bare stall limit, since a server
// that drips a few bytes a second holds the worker just as long: a transfer that moves fewer than
// kLowSpeedFloor bytes a second for kDefaultStallLimitSeconds is given up (and fails like any other
// transfer, with libcurl's text saying so). A thousand bytes a second is far below any line a player
// updates over; the limit (kDefaultStallLimitSeconds) is part of the run's configuration.
inline constexpr long kLowSpeedFloor = 1000;

// TLS verification is on unless the launcher was built with verification switched off; nothing at run
// time can turn it off.
bool SkipsPeerVerification();
bool SkipsHostVerification();

// The list transfer: session's `url`, ListWriteCallback into `listBuffer`, HeaderCallback for the length.
void SetListTransferOptions(CURL* handle, TransferSession& session);
// A file transfer: FileWriteCallback with the session; the caller sets the URL (and a POST body).
void SetFileTransferOptions(CURL* handle, TransferSession& session);

// The list transfer: starts the speed measurement and performs it; 0 (CURLE_OK) is success.
CURLcode PerformListTransfer(CURL* handle, TransferSession& session);
// One reply of the session's transfer sequence (the measurement runs from the sequence's start).
// `transport`, when given, receives libcurl's own result.
ReplyOutcome PerformFileTransfer(CURL* handle, TransferSession& session, CURLcode* transport = nullptr);

// What a box says about the session's last transfer when the transport failed (refused certificate, no
// connection, the speed floor): libcurl's own text. Empty when the transfer got through or was stopped
// by our own side (a write callback that refused the bytes has shown its own box).
std::string TransportFailureText(const TransferSession& session);

}  // namespace brightmoor::engine
