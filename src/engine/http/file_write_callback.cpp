#include "engine/http/file_write_callback.h"

#include "engine/http/transfer_session.h"

namespace brightmoor::engine {

std::size_t FileWriteCallback(char* data, std::size_t size, std::size_t count, void* userData) {
    auto& session = *static_cast<TransferSession*>(userData);
    const std::size_t n = size * count;
    // A worker being deleted stops taking bytes at once; the transfer then fails.
    if (session.StopRequested())
        return 0;
    return session.Sequence().Consume(std::string_view(data, n)) == ConsumeResult::GoOn ? n : 0;
}

}  // namespace brightmoor::engine
