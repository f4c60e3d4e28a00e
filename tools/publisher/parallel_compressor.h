#pragma once
// bzip2 at level 9 on all cores for one large input, producing ONE stream: the input is cut into
// single-block chunks, the chunks are compressed on the pool's threads and their blocks are joined in
// order while later chunks are still being compressed.

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "engine/transfer/md5_context.h"
#include "thread_pool.h"

namespace brightmoor::publisher {

inline constexpr int kBlockSize100k = 9;

struct CompressCallbacks {
    std::function<void(std::string_view bytes)> write;       // the stream, in order
    std::function<void(std::size_t inputBytes)> progressed;  // input bytes whose chunk is written
};

// Compresses `data` into one stream handed to `callbacks.write`, and feeds `digest` (initialised by the
// caller) with the input on the calling thread while the pool compresses. The caller must not be one of
// the pool's threads.
void CompressToSingleStream(std::span<const std::uint8_t> data, ThreadPool& pool, engine::Md5Context& digest,
                            const CompressCallbacks& callbacks);

}  // namespace brightmoor::publisher
