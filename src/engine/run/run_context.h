#pragma once
// What each step of an update run is handed instead of the worker: the configuration it reads, the
// reporter it shows things through, the transfer session it uses and the run's stop request.

#include <stop_token>

#include "engine/run/reporter.h"
#include "engine/run/run_configuration.h"

namespace brightmoor::engine {

class TransferSession;  // engine/http/transfer_session.h

struct RunContext {
    const RunConfiguration& configuration;
    Reporter& report;
    TransferSession& session;
    // Requested when the window deletes the worker; a step polls it where stopping is safe.
    std::stop_token stop;

    const DownloadSettings& Settings() const { return configuration.settings; }
    bool Stopped() const { return stop.stop_requested(); }
};

}  // namespace brightmoor::engine
