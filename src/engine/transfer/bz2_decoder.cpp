#include "engine/transfer/bz2_decoder.h"

#include <cstdlib>
#include <vector>

#include "engine/transfer/internal_check.h"

namespace brightmoor::engine {

DecodeOutcome ClassifyDecodeResult(int code) {
    switch (code) {
        case BZ_OK:
            return DecodeOutcome::Ok;
        case BZ_STREAM_END:
            return DecodeOutcome::StreamEnd;
        case BZ_DATA_ERROR_MAGIC:
            return DecodeOutcome::NotBzip2;
        // BZ_PARAM_ERROR is what bytes after the last expected stream meet: the decoder has been ended.
        // BZ_DATA_ERROR and BZ_MEM_ERROR leave the stream unusable. Anything else (BZ_RUN_OK and the other
        // compression results) cannot come from a decompression call and is treated as damage too.
        default:
            return DecodeOutcome::Error;
    }
}

// libbz2 takes one block for its state (about 64 KB) and, at the first block header, one table sized by
// the stream's block size (up to 3.6 MB). Blocks are kept for reuse by the next stream of the same size.
class Bz2Decoder::BlockCache {
  public:
    ~BlockCache() {
        for (const Block& block : blocks_)
            std::free(block.memory);
    }

    void* Allocate(std::size_t size) {
        for (Block& block : blocks_) {
            if (!block.inUse && block.size == size) {
                block.inUse = true;
                return block.memory;
            }
        }
        void* memory = std::malloc(size);
        if (memory == nullptr)
            return nullptr;
        blocks_.push_back({memory, size, true});
        TrimIdle();
        return memory;
    }

    void Release(void* memory) {
        for (Block& block : blocks_) {
            if (block.memory == memory) {
                block.inUse = false;
                return;
            }
        }
    }

    static void* AllocateCallback(void* opaque, int items, int size) {
        return static_cast<BlockCache*>(opaque)->Allocate(static_cast<std::size_t>(items) *
                                                          static_cast<std::size_t>(size));
    }
    static void ReleaseCallback(void* opaque, void* memory) {
        static_cast<BlockCache*>(opaque)->Release(memory);
    }

  private:
    struct Block {
        void* memory;
        std::size_t size;
        bool inUse;
    };

    // Streams of different block sizes would otherwise collect one idle table per size; keep at most a
    // handful of blocks so memory stays bounded by the largest stream.
    void TrimIdle() {
        constexpr std::size_t kMaxBlocks = 4;
        for (auto it = blocks_.begin(); blocks_.size() > kMaxBlocks && it != blocks_.end();) {
            if (!it->inUse) {
                std::free(it->memory);
                it = blocks_.erase(it);
            } else {
                ++it;
            }
        }
    }

    std::vector<Block> blocks_;
};

Bz2Decoder::Bz2Decoder() : cache_(std::make_unique<BlockCache>()) {}

Bz2Decoder::~Bz2Decoder() {
    End();
}

void Bz2Decoder::Start() {
    End();
    stream_ = bz_stream{};
    stream_.bzalloc = &BlockCache::AllocateCallback;
    stream_.bzfree = &BlockCache::ReleaseCallback;
    stream_.opaque = cache_.get();
    BRIGHTMOOR_CHECK(BZ2_bzDecompressInit(&stream_, 0, 0) == BZ_OK);
    active_ = true;
}

void Bz2Decoder::End() {
    if (active_)
        BZ2_bzDecompressEnd(&stream_);
    active_ = false;
}

DecodeStep Bz2Decoder::Decode(const char* input, std::size_t inputSize, char* output,
                              std::size_t outputSize) {
    if (!active_)
        return {ClassifyDecodeResult(BZ_PARAM_ERROR), BZ_PARAM_ERROR, 0, 0};
    // libbz2 counts in unsigned int; larger chunks are fed in parts by the caller's loop.
    constexpr std::size_t kMaxCall = 1u << 30;
    const unsigned inputTaken = static_cast<unsigned>(inputSize < kMaxCall ? inputSize : kMaxCall);
    const unsigned outputRoom = static_cast<unsigned>(outputSize < kMaxCall ? outputSize : kMaxCall);
    stream_.next_in = const_cast<char*>(input);
    stream_.avail_in = inputTaken;
    stream_.next_out = output;
    stream_.avail_out = outputRoom;
    const int code = BZ2_bzDecompress(&stream_);
    return {ClassifyDecodeResult(code), code, inputTaken - stream_.avail_in, outputRoom - stream_.avail_out};
}

std::uint64_t Bz2Decoder::CompressedConsumed() const {
    return static_cast<std::uint64_t>(stream_.total_in_hi32) << 32 | stream_.total_in_lo32;
}

}  // namespace brightmoor::engine
