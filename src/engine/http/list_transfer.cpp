/*
 * The update list's transfer into memory. HeaderCallback watches each header line for an announced
 * length and resets both bars to it. ListWriteCallback appends each chunk to the session's
 * listBuffer and moves both bars, the size text and an average speed. It refuses the chunk that
 * would take the buffer past kListSizeLimit. Both callbacks recover the TransferSession from
 * libcurl's user data.
 */
#include "engine/http/list_transfer.h"

#include <charconv>
#include <limits>

#include "engine/http/performance_counter.h"
#include "engine/http/transfer_session.h"
#include "engine/transfer/transfer_texts.h"

namespace brightmoor::engine {

bool ParseContentLength(std::string_view line, std::int64_t& length) {
    if (line.find("Content-Length:") == std::string_view::npos)
        return false;
    std::string_view rest = line.substr(line.find(':') + 1);
    // Leading blanks and line-break characters are skipped, so "Content-Length:   42\r\n" reaches
    // from_chars as "42\r\n".
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t' || rest.front() == '\r' ||
                             rest.front() == '\n' || rest.front() == '\v' || rest.front() == '\f'))
        rest.remove_prefix(1);
    bool negative = false;
    if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
    }
    std::uint64_t magnitude = 0;
    // from_chars stops at the first non-digit, so the trailing "\r\n" is left unread and "42\r\n"
    // gives 42.
    const auto result = std::from_chars(rest.data(), rest.data() + rest.size(), magnitude);
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // An overlong number saturates at the int64 maximum; a line with no digits, such as
    // "Content-Length: x", still returns true with length 0.
    if (result.ec == std::errc::result_out_of_range || magnitude > kMax)
        magnitude = kMax;
    else if (result.ec != std::errc())
        magnitude = 0;
    length = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    return true;
}

std::size_t HeaderCallback(char* buffer, std::size_t size, std::size_t count, void* userData) {
    auto& session = *static_cast<TransferSession*>(userData);
    const std::size_t n = size * count;
    std::int64_t length = 0;
    if (ParseContentLength(std::string_view(buffer, n), length)) {
        session.Report().Pending().SetFilePosition(0).SetFileMax(length).SetTotalPosition(0).SetTotalMax(
            length);
        session.Report().UpdateUI();
    }
    // Each header line is taken whole; returning any other count would make libcurl abort the
    // transfer.
    return n;
}

std::size_t ListWriteCallback(char* data, std::size_t size, std::size_t count, void* userData) {
    auto& session = *static_cast<TransferSession*>(userData);
    const std::size_t n = size * count;
    // Compared by subtraction so that size plus n cannot overflow. The buffer never passes the
    // limit, since appending happens only after this check. With 10 bytes of room, a 16-byte chunk
    // sets listOverLimit, and returning 0 ends the transfer with a write error.
    if (n > kListSizeLimit - session.listBuffer.size()) {
        session.listOverLimit = true;
        return 0;
    }
    session.listBuffer.append(data, n);
    const auto bytes = static_cast<std::int64_t>(session.listBuffer.size());
    Reporter& report = session.Report();
    report.Pending().SetFilePosition(bytes).SetTotalPosition(bytes).SetTransferText(
        ListTransferText(bytes, report.TotalMax()));

    // The average over the whole list transfer: `lastTick` stays at its start.
    session.now = ReadPerformanceCounter();
    // The speed is averaged from session.lastTick, set when the transfer starts; zero elapsed time
    // shows 0 rather than dividing by zero.
    const double seconds =
        static_cast<double>(session.now - session.lastTick) / static_cast<double>(session.tickFrequency);
    report.Pending().SetSpeedText(SpeedText(seconds > 0.0 ? static_cast<double>(bytes) / seconds : 0.0));
    report.UpdateUI();
    return n;
}

}  // namespace brightmoor::engine
