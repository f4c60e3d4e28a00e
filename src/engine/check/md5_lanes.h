#pragma once
// MD5 of eight independent byte streams at once, one per 32-bit lane of an AVX2 register.
//
// MD5 cannot be split within one stream: every step waits for the one before, so a core computing one
// digest spends most of its time waiting and reaches about 650 MB/s here. Eight files side by side keep
// the same core busy and give several times that, which is what lets a full check of a warm game folder
// run at the speed of reading it rather than at the speed of one MD5 chain per core.

#include <cstddef>
#include <cstdint>

#include "engine/update_list/file_entry.h"

namespace brightmoor::engine {

class Md5Lanes {
  public:
    static constexpr int kLanes = 8;

    // False on a processor without AVX2; the caller then digests one file at a time.
    static bool Supported();

    // Starts lane `lane` on a new stream.
    void Reset(int lane);
    // Feeds `blocks` 64-byte blocks to every lane; `data[lane]` points at blocks * 64 bytes. A lane without a
    // stream of its own may be fed anything and its state ignored.
    void Process(const std::uint8_t* const data[kLanes], std::size_t blocks);
    // The lane's state as a digest: the MD5 of its stream once the stream's padding has been fed.
    Md5Digest Digest(int lane) const;

    // The padding that ends a stream of `length` bytes whose last `tailSize` (< 64) bytes are at `tail`
    // (which may be `out` itself):
    // writes one or two whole blocks to `out` (room for 128 bytes) and returns their size.
    static std::size_t Finish(const std::uint8_t* tail, std::size_t tailSize, std::uint64_t length,
                              std::uint8_t* out);

  private:
    alignas(32) std::uint32_t state_[4][kLanes];
};

}  // namespace brightmoor::engine
