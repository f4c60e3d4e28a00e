/*
 * Runs up to Md5Lanes::kLanes open files through one multi-lane MD5 so that their digests advance
 * together. Add claims a free lane and resets that lane's state. Each Step tops up every busy lane
 * to at least one 64-byte block, then digests the smallest whole-block count any busy lane holds.
 * It then retires the lanes whose padded end is used up, setting an entry's size to 0 when its
 * digest matches. Free lanes are fed the zeroed idle buffer, so the vector code always has eight
 * inputs.
 */
#include "engine/check/digest_lanes.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace brightmoor::engine {
namespace {

// Large enough that a typical game file arrives in one read; a multiple of the 64-byte block, with room
// for the padding behind the last bytes.
constexpr std::size_t kReadSize = 256 * 1024;
constexpr std::size_t kBufferSize = kReadSize + 128;

}  // namespace

// Zero-filled and at least as long as any stretch Step digests, so a free lane's reads stay within
// it.
DigestLanes::DigestLanes() : idle_(new std::uint8_t[kBufferSize]()) {
    for (Lane& lane : lanes_)
        lane.buffer.reset(new std::uint8_t[kBufferSize]);
}

DigestLanes::~DigestLanes() {
    Abandon();
}

void DigestLanes::Add(File& entry, int descriptor) {
    for (std::size_t i = 0; i < lanes_.size(); ++i) {
        Lane& lane = lanes_[i];
        if (lane.entry != nullptr)
            continue;
        lane.entry = &entry;
        lane.descriptor = descriptor;
        lane.length = 0;
        lane.begin = lane.end = 0;
        lane.padded = false;
        md5_.Reset(static_cast<int>(i));
        ++active_;
        return;
    }
    ::close(descriptor);  // no room: the caller checks Full() first
}

void DigestLanes::Refill(Lane& lane) {
    // Nothing to do while a whole block is buffered or the padding is already in. Otherwise the
    // tail, under 64 bytes, moves to the front so the next read has room.
    if (lane.padded || lane.end - lane.begin >= 64)
        return;
    const std::size_t tail = lane.end - lane.begin;
    std::memmove(lane.buffer.get(), lane.buffer.get() + lane.begin, tail);
    lane.begin = 0;
    lane.end = tail;
    while (lane.end < 64) {
        const ssize_t got = ::read(lane.descriptor, lane.buffer.get() + lane.end, kReadSize - lane.end);
        if (got < 0 && errno == EINTR)
            continue;
        // This is end of file or a read error, and the tail here is below 64 bytes. Finish turns
        // it into one or two padded blocks: a 100-byte file leaves 36 bytes, which become one
        // 64-byte block carrying the length 800 bits.
        if (got <= 0) {
            lane.end = Md5Lanes::Finish(lane.buffer.get(), lane.end, lane.length, lane.buffer.get());
            lane.padded = true;
            return;
        }
        lane.end += static_cast<std::size_t>(got);
        lane.length += static_cast<std::uint64_t>(got);
    }
}

void DigestLanes::Step() {
    // With no busy lane, blocks would stay at the size_t maximum and Process would run over the
    // idle buffer that many times.
    if (active_ == 0)
        return;
    std::size_t blocks = std::numeric_limits<std::size_t>::max();
    const std::uint8_t* data[Md5Lanes::kLanes];
    for (std::size_t i = 0; i < lanes_.size(); ++i) {
        Lane& lane = lanes_[i];
        data[i] = idle_.get();
        if (lane.entry == nullptr)
            continue;
        Refill(lane);
        data[i] = lane.buffer.get() + lane.begin;
        blocks = std::min(blocks, (lane.end - lane.begin) / 64);
    }
    md5_.Process(data, blocks);
    for (std::size_t i = 0; i < lanes_.size(); ++i) {
        Lane& lane = lanes_[i];
        if (lane.entry == nullptr)
            continue;
        lane.begin += blocks * 64;
        if (lane.padded && lane.begin == lane.end) {
            if (md5_.Digest(static_cast<int>(i)) == lane.entry->hash)
                lane.entry->size = 0;
            Close(lane);
        }
    }
}

void DigestLanes::Close(Lane& lane) {
    ::close(lane.descriptor);
    lane.descriptor = -1;
    lane.entry = nullptr;
    --active_;
}

void DigestLanes::Abandon() {
    for (Lane& lane : lanes_) {
        if (lane.entry != nullptr)
            Close(lane);
    }
}

}  // namespace brightmoor::engine
