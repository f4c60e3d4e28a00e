#include "parallel_compressor.h"

#include <deque>
#include <string>

#include "block_chunker.h"
#include "engine/transfer/bz2_compress.h"
#include "single_stream_joiner.h"

namespace brightmoor::publisher {

void CompressToSingleStream(std::span<const std::uint8_t> data, ThreadPool& pool, engine::Md5Context& digest,
                            const CompressCallbacks& callbacks) {
    struct Chunk {
        std::size_t length;
        std::future<std::string> stream;
    };
    // Enough chunks in flight to keep every thread busy while the oldest one is joined, and no more, so
    // memory stays a few blocks per thread whatever the file's size.
    const std::size_t maxInFlight = pool.ThreadCount() * 2 + 1;
    std::deque<Chunk> inFlight;
    std::size_t next = 0;
    bool firstChunk = true;
    bool singleChunk = false;
    SingleStreamJoiner joiner(static_cast<char>('0' + kBlockSize100k));

    // The queued jobs read `data`; none may outlive this call, whatever goes wrong in it.
    try {
        do {
            while ((next < data.size() || firstChunk) && inFlight.size() < maxInFlight) {
                const std::size_t end = SingleBlockChunkEnd(data.data(), next, data.size(), kBlockSize100k);
                if (firstChunk)
                    singleChunk = end == data.size();
                firstChunk = false;
                const auto* chunkData = reinterpret_cast<const char*>(data.data() + next);
                const std::size_t length = end - next;
                inFlight.push_back({length, pool.Submit([chunkData, length] {
                                        return engine::Bz2Compress(chunkData, length, kBlockSize100k, 0, 0);
                                    })});
                digest.Update(chunkData, length);
                next = end;
            }
            Chunk chunk = std::move(inFlight.front());
            inFlight.pop_front();
            const std::string stream = chunk.stream.get();
            if (singleChunk) {
                callbacks.write(stream);
            } else {
                joiner.AppendBlockOf(stream);
                callbacks.write(joiner.TakeBytes());
            }
            if (callbacks.progressed)
                callbacks.progressed(chunk.length);
        } while (!inFlight.empty() || next < data.size());
    } catch (...) {
        for (auto& chunk : inFlight)
            chunk.stream.wait();
        throw;
    }
    if (!singleChunk)
        callbacks.write(joiner.Finish());
}

}  // namespace brightmoor::publisher
