#include "engine/http/list_transfer.h"

#include <charconv>
#include <limits>

#include "engine/transfer/transfer_texts.h"
#include "engine/worker/downloader_thread.h"
#include "engine/worker/performance_counter.h"

namespace brightmoor::engine {

bool ParseContentLength(std::string_view line, std::int64_t& length) {
    if (line.find("Content-Length:") == std::string_view::npos)
        return false;
    std::string_view rest = line.substr(line.find(':') + 1);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t' || rest.front() == '\r' ||
                             rest.front() == '\n' || rest.front() == '\v' || rest.front() == '\f'))
        rest.remove_prefix(1);
    bool negative = false;
    if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
    }
    std::uint64_t magnitude = 0;
    const auto result = std::from_chars(rest.data(), rest.data() + rest.size(), magnitude);
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (result.ec == std::errc::result_out_of_range || magnitude > kMax)
        magnitude = kMax;
    else if (result.ec != std::errc())
        magnitude = 0;
    length = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    return true;
}

std::size_t HeaderCallback(char* buffer, std::size_t size, std::size_t count, void* userData) {
    auto& worker = *static_cast<TDownloaderThread*>(userData);
    const std::size_t n = size * count;
    std::int64_t length = 0;
    if (ParseContentLength(std::string_view(buffer, n), length)) {
        worker.pending.SetFilePosition(0).SetFileMax(length).SetTotalPosition(0).SetTotalMax(length);
        worker.UpdateUI();
    }
    return n;
}

std::size_t ListWriteCallback(char* data, std::size_t size, std::size_t count, void* userData) {
    auto& worker = *static_cast<TDownloaderThread*>(userData);
    const std::size_t n = size * count;
    if (n > kListSizeLimit - worker.listBuffer.size()) {
        worker.listOverLimit = true;
        return 0;
    }
    worker.listBuffer.append(data, n);
    const auto bytes = static_cast<std::int64_t>(worker.listBuffer.size());
    worker.pending.SetFilePosition(bytes).SetTotalPosition(bytes).SetTransferText(
        ListTransferText(bytes, worker.Settings().totalBar->Max()));

    // The average over the whole list transfer: `lastTick` stays at its start.
    worker.now = ReadPerformanceCounter();
    const double seconds =
        static_cast<double>(worker.now - worker.lastTick) / static_cast<double>(worker.tickFrequency);
    worker.pending.SetSpeedText(SpeedText(seconds > 0.0 ? static_cast<double>(bytes) / seconds : 0.0));
    worker.UpdateUI();
    return n;
}

}  // namespace brightmoor::engine
