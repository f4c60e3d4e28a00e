#pragma once
// Up to eight files of the full check digested side by side (Md5Lanes): a checker adds the files it takes
// and steps the lanes; each file's entry is marked up to date as soon as its digest is known.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/check/md5_lanes.h"
#include "engine/update_list/file_entry.h"

namespace brightmoor::engine {

class DigestLanes {
  public:
    DigestLanes();
    ~DigestLanes();
    DigestLanes(const DigestLanes&) = delete;
    DigestLanes& operator=(const DigestLanes&) = delete;

    bool Full() const { return active_ == Md5Lanes::kLanes; }
    bool Empty() const { return active_ == 0; }
    // Takes over `descriptor` (open for reading) to digest it for `entry`.
    void Add(File& entry, int descriptor);
    // Reads and digests the next stretch of every file. A file that has ended leaves its lane, its entry
    // marked up to date (size 0) when the digest is the listed one. A read error ends a file early, like
    // FileDigest, so its digest differs.
    void Step();
    // Closes every file; their entries stay as they are.
    void Abandon();

  private:
    struct Lane {
        File* entry = nullptr;
        int descriptor = -1;
        std::uint64_t length = 0;  // bytes read so far
        std::size_t begin = 0;     // the buffer's bytes not yet digested
        std::size_t end = 0;
        bool padded = false;  // the stream's end and padding are in the buffer
        std::unique_ptr<std::uint8_t[]> buffer;
    };

    void Refill(Lane& lane);
    void Close(Lane& lane);

    Md5Lanes md5_;
    std::array<Lane, Md5Lanes::kLanes> lanes_;
    std::unique_ptr<std::uint8_t[]> idle_;  // what an empty lane is fed
    int active_ = 0;
};

}  // namespace brightmoor::engine
