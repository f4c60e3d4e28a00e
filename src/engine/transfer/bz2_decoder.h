#pragma once
// One bzip2 decompression stream that is started again for every file of a transfer. A batch reply holds
// thousands of small streams; the decoder's tables (up to 3.6 MB for each stream) are kept between streams
// instead of being handed back to the C library and faulted in afresh every time.

#include <bzlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace brightmoor::engine {

enum class DecodeOutcome {
    Ok,         // output produced or input taken; the stream goes on
    StreamEnd,  // the stream is complete and its checksum matched
    NotBzip2,   // the bytes where a stream should start are not one (typically a text reply)
    Error,      // damaged data, data after the end, or misuse: the stream cannot go on
};

// The one place where libbz2's result codes get their meaning.
DecodeOutcome ClassifyDecodeResult(int code);

struct DecodeStep {
    DecodeOutcome outcome;
    int code;              // libbz2's own result, kept for the caller's messages
    std::size_t consumed;  // input bytes the call took
    std::size_t produced;  // output bytes the call wrote
};

class Bz2Decoder {
  public:
    Bz2Decoder();
    ~Bz2Decoder();
    Bz2Decoder(const Bz2Decoder&) = delete;
    Bz2Decoder& operator=(const Bz2Decoder&) = delete;

    // Starts a new stream, ending one that is still running.
    void Start();
    // Ends the stream; the next Decode then reports an error until Start is called again.
    void End();
    bool Active() const { return active_; }

    DecodeStep Decode(const char* input, std::size_t inputSize, char* output, std::size_t outputSize);

    // Compressed bytes the current stream has taken since Start.
    std::uint64_t CompressedConsumed() const;

  private:
    class BlockCache;

    bz_stream stream_{};
    bool active_ = false;
    std::unique_ptr<BlockCache> cache_;
};

}  // namespace brightmoor::engine
