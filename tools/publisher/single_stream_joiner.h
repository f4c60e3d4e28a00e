#pragma once
// Joins bzip2 streams that were compressed independently (one per chunk of a large file, each holding
// exactly one block) into ONE bzip2 stream. The launcher decodes exactly one stream per entry, so
// concatenated streams, which other parallel compressors produce, would be refused; re-packing the
// blocks' bits behind a single header and end marker gives a stream any bzip2 decoder accepts.

#include <cstdint>
#include <string>
#include <string_view>

namespace brightmoor::publisher {

// Where the one block of a stream lies: its bit range and its CRC. Raises std::runtime_error when
// `stream` is not a complete stream of one block (its end marker does not carry the block's CRC).
struct SingleBlock {
    std::uint64_t firstBit = 0;
    std::uint64_t endBit = 0;  // one past the block's last bit
    std::uint32_t crc = 0;
    char blockSizeDigit = '9';
};
SingleBlock LocateSingleBlock(std::string_view stream);

// Appends blocks bit by bit; the output's complete bytes can be taken at any time, so a large file is
// written while its later chunks are still being compressed.
class SingleStreamJoiner {
  public:
    explicit SingleStreamJoiner(char blockSizeDigit);

    // Appends the block of `stream`, located as LocateSingleBlock does.
    void AppendBlockOf(std::string_view stream);
    // The bytes completed since the last call.
    std::string TakeBytes();
    // Writes the end marker with the combined CRC and pads the last byte; returns the remaining bytes.
    std::string Finish();

  private:
    void PutBits(std::uint64_t value, int count);  // count <= 32
    void PutBitRange(std::string_view source, std::uint64_t firstBit, std::uint64_t endBit);

    char blockSizeDigit_;
    std::string out_;
    std::uint64_t pending_ = 0;  // the low `pendingCount_` bits, first bit highest
    int pendingCount_ = 0;
    std::uint32_t combinedCrc_ = 0;
};

}  // namespace brightmoor::publisher
