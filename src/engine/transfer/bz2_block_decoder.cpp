#include "engine/transfer/bz2_block_decoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace brightmoor::engine {
namespace {

constexpr unsigned kMaxGroups = 6;
constexpr unsigned kMaxAlphabet = 258;  // 256 byte values in use, RUNA/RUNB in place of one, end of block
constexpr unsigned kGroupSize = 50;     // symbols coded by one selector's table
// libbz2 keeps this many selectors and reads any further ones without using them.
constexpr unsigned kMaxSelectors = 2 + 900'000 / kGroupSize;
constexpr unsigned kMaxCodeLength = 20;
// Codes up to this long are decoded with one look-up; bzip2 writes few longer ones.
constexpr unsigned kLookupBits = 10;
// libbz2 refuses a run whose next RUNA/RUNB would count 2^21 or more.
constexpr unsigned kMaxRunSymbols = 21;
constexpr std::size_t kPieceSize = 64 * 1024;
// Positions in a block of at most 900,000 bytes take 20 bits; a link's top bit marks a walker's start.
constexpr std::uint32_t kPositionMask = (1u << 20) - 1;
constexpr std::uint32_t kStartMark = 1u << 31;

// bzip2's CRC-32 (polynomial 0x04C11DB7, most significant bit first), eight bytes a step.
struct CrcTables {
    std::uint32_t table[8][256];
};
constexpr CrcTables MakeCrcTables() {
    CrcTables tables{};
    for (std::uint32_t byte = 0; byte < 256; ++byte) {
        std::uint32_t crc = byte << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) != 0 ? crc << 1 ^ 0x04C11DB7u : crc << 1;
        tables.table[0][byte] = crc;
    }
    for (int slice = 1; slice < 8; ++slice) {
        for (std::uint32_t byte = 0; byte < 256; ++byte) {
            const std::uint32_t previous = tables.table[slice - 1][byte];
            tables.table[slice][byte] = previous << 8 ^ tables.table[0][previous >> 24];
        }
    }
    return tables;
}
constexpr CrcTables kCrc = MakeCrcTables();

std::uint32_t UpdateCrc(std::uint32_t crc, const std::uint8_t* data, std::size_t size) {
    const auto& t = kCrc.table;
    for (; size >= 8; size -= 8, data += 8) {
        const std::uint32_t a = crc ^ (std::uint32_t{data[0]} << 24 | std::uint32_t{data[1]} << 16 |
                                       std::uint32_t{data[2]} << 8 | data[3]);
        crc = t[7][a >> 24] ^ t[6][(a >> 16) & 0xFF] ^ t[5][(a >> 8) & 0xFF] ^ t[4][a & 0xFF] ^
              t[3][data[4]] ^ t[2][data[5]] ^ t[1][data[6]] ^ t[0][data[7]];
    }
    for (; size > 0; --size, ++data)
        crc = crc << 8 ^ t[0][(crc >> 24) ^ *data];
    return crc;
}

// Reads a segment's bits most significant first. Bits past the end of the bytes read as zeros and are
// never taken from memory; the caller compares Position() with the segment's end.
class BitReader {
  public:
    BitReader(const std::uint8_t* data, std::size_t size, std::uint64_t bit)
        : data_(data), size_(size), next_(static_cast<std::size_t>(bit / 8)) {
        Refill();
        Skip(static_cast<unsigned>(bit % 8));
    }

    std::uint64_t Position() const { return std::uint64_t{next_} * 8 - count_; }
    unsigned Available() const { return count_; }

    // Leaves at least 56 bits in the buffer.
    void Refill() {
        if (next_ + 8 <= size_) {
            std::uint64_t word;
            std::memcpy(&word, data_ + next_, 8);
            if constexpr (std::endian::native == std::endian::little)
                word = __builtin_bswap64(word);
            // Bits already in the buffer are the same bits again, so or-ing them in changes nothing.
            buffer_ |= word >> count_;
            next_ += (63 - count_) >> 3;
            count_ |= 56;
            return;
        }
        while (count_ <= 56) {
            const std::uint64_t byte = next_ < size_ ? data_[next_] : 0;
            buffer_ |= byte << (56 - count_);
            ++next_;
            count_ += 8;
        }
    }
    // 1 to 32 bits; Available() must cover them.
    std::uint32_t Peek(unsigned bits) const { return static_cast<std::uint32_t>(buffer_ >> (64 - bits)); }
    void Skip(unsigned bits) {
        buffer_ <<= bits;
        count_ -= bits;
    }
    std::uint32_t Read(unsigned bits) {
        if (count_ < bits)
            Refill();
        const std::uint32_t value = Peek(bits);
        Skip(bits);
        return value;
    }
    // The ones before the next zero, the zero taken too (at most 32 ones are looked at).
    unsigned ReadUnary() {
        if (count_ < 33)
            Refill();
        const unsigned ones = static_cast<unsigned>(std::countl_one(buffer_));
        const unsigned taken = std::min(ones, 32u);
        Skip(taken + (ones < 32 ? 1 : 0));
        return taken;
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t next_;
    std::uint64_t buffer_ = 0;  // bits left-aligned
    unsigned count_ = 0;        // valid bits in buffer_
};

// One of a block's Huffman tables. Codes are canonical as bzip2 assigns them: shorter codes first, and
// within one length the smaller symbols first.
struct HuffmanTable {
    // Indexed by the next kLookupBits bits: code length << 9 | symbol, or 0 for a longer code.
    std::uint16_t lookup[1u << kLookupBits];
    std::int32_t lastCode[kMaxCodeLength + 1];  // the largest code of each length, -1 if none
    std::uint32_t firstCode[kMaxCodeLength + 1];
    std::uint16_t firstIndex[kMaxCodeLength + 1];  // where each length's symbols start in `symbols`
    std::uint16_t symbols[kMaxAlphabet];
    unsigned maxLength;
    // Every bit string starts with exactly one code. libbz2 reads incomplete and over-full codes in
    // ways of its own; bzip2 never writes them, so such a table sends the block to libbz2.
    bool complete;

    void Build(const std::uint8_t* lengths, unsigned alphabet) {
        unsigned countOf[kMaxCodeLength + 1] = {};
        std::uint32_t kraft = 0;
        for (unsigned symbol = 0; symbol < alphabet; ++symbol) {
            ++countOf[lengths[symbol]];
            kraft += 1u << (kMaxCodeLength - lengths[symbol]);
        }
        complete = kraft == 1u << kMaxCodeLength;
        if (!complete)
            return;
        std::uint32_t code = 0;
        unsigned index = 0;
        maxLength = 0;
        for (unsigned length = 1; length <= kMaxCodeLength; ++length) {
            firstCode[length] = code;
            firstIndex[length] = static_cast<std::uint16_t>(index);
            lastCode[length] = static_cast<std::int32_t>(code + countOf[length]) - 1;
            code = (code + countOf[length]) << 1;
            index += countOf[length];
            if (countOf[length] > 0)
                maxLength = length;
        }
        unsigned next[kMaxCodeLength + 1];
        std::copy(std::begin(firstIndex), std::end(firstIndex), next);
        for (unsigned symbol = 0; symbol < alphabet; ++symbol)
            symbols[next[lengths[symbol]]++] = static_cast<std::uint16_t>(symbol);
        std::fill(std::begin(lookup), std::end(lookup), std::uint16_t{0});
        for (unsigned length = 1; length <= kLookupBits; ++length) {
            for (unsigned i = 0; i < countOf[length]; ++i) {
                const std::uint32_t first = (firstCode[length] + i) << (kLookupBits - length);
                const auto entry = static_cast<std::uint16_t>(length << 9 | symbols[firstIndex[length] + i]);
                std::fill(lookup + first, lookup + first + (1u << (kLookupBits - length)), entry);
            }
        }
    }

    // The reader must hold at least kMaxCodeLength bits.
    unsigned Decode(BitReader& reader) const {
        const std::uint16_t entry = lookup[reader.Peek(kLookupBits)];
        if (entry != 0) {
            reader.Skip(entry >> 9);
            return entry & 0x1FF;
        }
        for (unsigned length = kLookupBits + 1;; ++length) {
            const std::uint32_t code = reader.Peek(length);
            if (static_cast<std::int32_t>(code) <= lastCode[length]) {
                reader.Skip(length);
                return symbols[firstIndex[length] + code - firstCode[length]];
            }
        }
    }
};

__extension__ typedef unsigned __int128 Word128;

// Moves list[index] to the front and returns it; `list` has at least 16 entries. The entries above the
// first 16 move up 16 at a time, from the top down; the first 16 are loaded before anything is stored and
// stored last as one shifted word, so that no load waits on a store it only partly overlaps.
inline std::uint8_t MoveToFront(std::uint8_t* list, unsigned index) {
    const std::uint8_t value = list[index];
    if constexpr (std::endian::native == std::endian::little) {
        Word128 head;
        std::memcpy(&head, list, 16);
        for (unsigned top = index; top >= 16; top -= 16) {
            std::uint8_t moved[16];
            std::memcpy(moved, list + top - 16, 16);
            std::memcpy(list + top - 15, moved, 16);
        }
        const Word128 shifted = head << 8 | value;
        if (index < 15) {
            const Word128 changed = (Word128{1} << (8 * index + 8)) - 1;
            head = (shifted & changed) | (head & ~changed);
        } else {
            head = shifted;
        }
        std::memcpy(list, &head, 16);
    } else {
        std::memmove(list + 1, list, index);
        list[0] = value;
    }
    return value;
}

}  // namespace

Bz2BlockDecoder::Bz2BlockDecoder() = default;
Bz2BlockDecoder::~Bz2BlockDecoder() = default;

Bz2BlockDecoder::End Bz2BlockDecoder::Decode(const BlockSegment& segment, int level,
                                             const std::function<bool(std::string&&)>& emit) {
    if (segment.startsAtEndMagic || level < 1 || level > 9 || segment.bitLength < kMagicAndCrcBits)
        return End::Declined;
    const auto limit = static_cast<std::uint32_t>(level) * 100'000;
    if (capacity_ < limit) {
        links_.reset();
        bytes_.reset();
        capacity_ = 0;
        // Not zeroed: every entry read is written first, and untouched pages cost no memory.
        links_.reset(new std::uint32_t[limit]);
        bytes_.reset(new std::uint8_t[limit + kPoolSlack]);
        capacity_ = limit;
    }
    if (!DecodeSymbols(segment, level))
        return End::Declined;
    InvertTransform();
    return Expand(segment.StoredCrc(), emit);
}

// The block's header, tables and coded symbols, as libbz2 reads them, into bytes_ (the block after the
// move-to-front step) and counts_. False for anything libbz2 would refuse or reads differently.
bool Bz2BlockDecoder::DecodeSymbols(const BlockSegment& segment, int level) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(segment.bytes.data());
    BitReader reader(data, segment.bytes.size(), segment.firstBit + kMagicAndCrcBits);
    const std::uint64_t endBit = segment.EndBit();

    // libbz2 still decodes blocks that the bzip2 of the 1990s randomised; none has been written since.
    if (reader.Read(1) != 0)
        return false;
    origin_ = reader.Read(24);

    std::uint8_t mtf[256] = {};
    unsigned inUse = 0;
    const std::uint32_t groupsInUse = reader.Read(16);
    for (unsigned group = 0; group < 16; ++group) {
        if ((groupsInUse >> (15 - group) & 1) == 0)
            continue;
        const std::uint32_t valuesInUse = reader.Read(16);
        for (unsigned value = 0; value < 16; ++value) {
            if ((valuesInUse >> (15 - value) & 1) != 0)
                mtf[inUse++] = static_cast<std::uint8_t>(group * 16 + value);
        }
    }
    if (inUse == 0)
        return false;
    const unsigned alphabet = inUse + 2;
    const unsigned endOfBlock = inUse + 1;

    const unsigned groups = reader.Read(3);
    if (groups < 2 || groups > kMaxGroups)
        return false;
    const unsigned selectorsWritten = reader.Read(15);
    if (selectorsWritten < 1)
        return false;
    const unsigned selectorCount = std::min(selectorsWritten, kMaxSelectors);
    std::uint8_t selectors[kMaxSelectors];
    // Sixteen entries: the move to the front shifts them as one word.
    std::uint8_t groupOrder[16] = {0, 1, 2, 3, 4, 5};
    for (unsigned i = 0; i < selectorsWritten; ++i) {
        const unsigned index = reader.ReadUnary();
        if (index >= groups)
            return false;
        if (i < selectorCount)
            selectors[i] = MoveToFront(groupOrder, index);
        // A damaged count of selectors must not hold the reader long past the segment.
        if (reader.Position() > endBit)
            return false;
    }

    HuffmanTable tables[kMaxGroups];
    for (unsigned t = 0; t < groups; ++t) {
        std::uint8_t lengths[kMaxAlphabet];
        int length = static_cast<int>(reader.Read(5));
        for (unsigned symbol = 0; symbol < alphabet; ++symbol) {
            for (;;) {
                if (length < 1 || length > static_cast<int>(kMaxCodeLength))
                    return false;
                if (reader.Read(1) == 0)
                    break;
                length += reader.Read(1) == 0 ? 1 : -1;
            }
            lengths[symbol] = static_cast<std::uint8_t>(length);
        }
        tables[t].Build(lengths, alphabet);
    }
    if (reader.Position() > endBit)
        return false;

    const std::uint32_t limit = static_cast<std::uint32_t>(level) * 100'000;
    std::uint8_t* const out = bytes_.get();
    std::uint32_t count[256] = {};
    std::uint32_t length = 0;
    std::uint32_t run = 0;
    unsigned runSymbols = 0;
    unsigned selector = 0;
    for (;;) {
        if (selector >= selectorCount)
            return false;
        const HuffmanTable& table = tables[selectors[selector++]];
        if (!table.complete)
            return false;
        for (unsigned left = kGroupSize; left > 0; --left) {
            if (reader.Available() < kMaxCodeLength)
                reader.Refill();
            const unsigned symbol = table.Decode(reader);
            if (symbol <= 1) {
                // RUNA and RUNB write the length of a run of the front value in bijective base 2.
                if (runSymbols >= kMaxRunSymbols)
                    return false;
                run += (symbol + 1) << runSymbols;
                ++runSymbols;
                continue;
            }
            if (runSymbols > 0) {
                if (run > limit - length)
                    return false;
                std::memset(out + length, mtf[0], run);
                count[mtf[0]] += run;
                length += run;
                run = 0;
                runSymbols = 0;
            }
            if (symbol == endOfBlock) {
                // The block must end where the next magic begins; anything else is for libbz2 to judge.
                if (reader.Position() != endBit || origin_ >= length)
                    return false;
                length_ = length;
                std::memcpy(counts_, count, sizeof count);
                return true;
            }
            if (length >= limit)
                return false;
            const std::uint8_t value = MoveToFront(mtf, symbol - 1);
            out[length++] = value;
            ++count[value];
        }
        if (reader.Position() > endBit)
            return false;
    }
}

// Links every position of the transform to the next one of the block, in one pass: links_[p] holds the
// position of the byte after the one at p, shifted up by 8, and that byte. Then walks the links from the
// original pointer, leaving the block's bytes in order at block_.
void Bz2BlockDecoder::InvertTransform() {
    const std::uint32_t n = length_;
    std::uint32_t* const links = links_.get();
    std::uint8_t* const bytes = bytes_.get();
    std::uint32_t start[256];
    std::uint32_t sum = 0;
    for (unsigned value = 0; value < 256; ++value) {
        start[value] = sum;
        sum += counts_[value];
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint8_t value = bytes[i];
        links[start[value]++] = i << 8 | value;
    }
    if (n >= kWalkers * kChunkSize && WalkInParallel())
        return;
    // What libbz2 does, and what a block whose links are not one cycle through every position needs.
    std::uint32_t position = origin_;
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t link = links[position];
        bytes[i] = static_cast<std::uint8_t>(link);
        position = link >> 8 & kPositionMask;
    }
    byteAfterEnd_ = static_cast<std::uint8_t>(links[position]);
    block_ = bytes;
}

// Each step of the walk waits for a load from 4 bytes per byte of block, far larger than the caches, so
// the walk is cut into kWalkers pieces walked side by side and their loads overlap. Walkers start at
// evenly spaced positions of the table (unknown points of the block; the first at the original pointer)
// marked in their links, and each stops at the next marked link it meets. Their bytes go into chunks of
// bytes_, which the scatter above has read to the end; which walker met whose start gives their order,
// and the chunks are then copied in that order over links_, which the walk no longer needs. False when
// the links are not one cycle through every position (damage).
bool Bz2BlockDecoder::WalkInParallel() {
    const std::uint32_t n = length_;
    std::uint32_t* const links = links_.get();
    std::uint8_t* const pool = bytes_.get();
    struct Walker {
        std::uint32_t position;
        std::uint32_t first;  // the position it started from
        std::uint8_t* out;    // the free part of its current chunk
        std::uint8_t* chunkEnd;
        std::uint32_t chunks;  // chunks taken so far
        std::uint32_t length;
    };
    Walker walkers[kWalkers];
    std::uint32_t nextChunk = 0;
    // Chunk k of walker w is chunkOf_[w * maxChunks + k].
    const std::uint32_t maxChunks = n / kChunkSize + 2;
    chunkOf_.resize(std::size_t{kWalkers} * maxChunks);
    const auto takeChunk = [&](unsigned w) {
        Walker& walker = walkers[w];
        chunkOf_[std::size_t{w} * maxChunks + walker.chunks++] = nextChunk;
        walker.out = pool + std::size_t{nextChunk} * kChunkSize;
        walker.chunkEnd = walker.out + kChunkSize;
        ++nextChunk;
    };
    for (unsigned w = 0; w < kWalkers; ++w) {
        const std::uint32_t first =
            static_cast<std::uint32_t>((origin_ + std::uint64_t{n} * w / kWalkers) % n);
        walkers[w] = {first, first, nullptr, nullptr, 0, 0};
        links[first] |= kStartMark;
    }
    unsigned order[kWalkers];
    for (unsigned w = 0; w < kWalkers; ++w) {
        // The first step is taken from the walker's own, marked, start.
        takeChunk(w);
        const std::uint32_t link = links[walkers[w].first];
        *walkers[w].out++ = static_cast<std::uint8_t>(link);
        walkers[w].position = link >> 8 & kPositionMask;
        walkers[w].length = 1;
        order[w] = w;
    }
    unsigned active = kWalkers;
    while (active > 0) {
        for (unsigned k = 0; k < active;) {
            Walker& walker = walkers[order[k]];
            const std::uint32_t link = links[walker.position];
            if ((link & kStartMark) != 0) {
                order[k] = order[--active];
                continue;
            }
            if (walker.out == walker.chunkEnd) {
                // n bytes in all fill at most n / kChunkSize chunks plus one partial chunk per walker.
                if (nextChunk * std::uint64_t{kChunkSize} + kChunkSize >
                    std::uint64_t{capacity_} + kPoolSlack)
                    return false;
                takeChunk(order[k]);
            }
            *walker.out++ = static_cast<std::uint8_t>(link);
            walker.position = link >> 8 & kPositionMask;
            ++walker.length;
            ++k;
        }
    }
    // Chain the walkers from the original pointer: each ends where the next one started.
    unsigned chain[kWalkers];
    std::uint32_t total = 0;
    unsigned w = 0;
    for (unsigned i = 0; i < kWalkers; ++i) {
        chain[i] = w;
        total += walkers[w].length;
        const std::uint32_t end = walkers[w].position;
        unsigned next = kWalkers;
        for (unsigned v = 0; v < kWalkers; ++v) {
            if (walkers[v].first == end)
                next = v;
        }
        if (next == kWalkers || (next == 0) != (i + 1 == kWalkers))
            return false;
        w = next;
    }
    if (total != n)
        return false;
    auto* const block = reinterpret_cast<std::uint8_t*>(links);
    std::uint8_t* at = block;
    for (const unsigned v : chain) {
        std::uint32_t left = walkers[v].length;
        for (std::uint32_t c = 0; left > 0; ++c) {
            const std::uint32_t size = std::min(left, kChunkSize);
            std::memcpy(at, pool + std::size_t{chunkOf_[std::size_t{v} * maxChunks + c]} * kChunkSize, size);
            at += size;
            left -= size;
        }
    }
    // One step past the last byte the cycle is back at the first.
    byteAfterEnd_ = block[0];
    block_ = block;
    return true;
}

// The run-length step: four equal bytes are followed by a count of further copies. The output goes out
// in pieces of exactly kPieceSize, as libbz2 fills an output buffer of that size, and a full piece only
// once more output follows: where libbz2 finds the block's end cut short, it drops the output of the
// call it finds it in, and so does this.
Bz2BlockDecoder::End Bz2BlockDecoder::Expand(std::uint32_t storedCrc,
                                             const std::function<bool(std::string&&)>& emit) {
    const std::uint8_t* const bytes = block_;
    const std::uint32_t n = length_;
    std::uint32_t crc = 0xFFFFFFFFu;
    std::string piece(kPieceSize, '\0');
    auto* out = reinterpret_cast<std::uint8_t*>(piece.data());
    std::size_t filled = 0;
    const auto flush = [&]() {
        crc = UpdateCrc(crc, out, filled);
        piece.resize(filled);
        const bool more = emit(std::move(piece));
        piece.assign(kPieceSize, '\0');
        out = reinterpret_cast<std::uint8_t*>(piece.data());
        filled = 0;
        return more;
    };
    const auto repeat = [&](std::uint8_t value, std::size_t count) {
        for (;;) {
            const std::size_t take = std::min(count, kPieceSize - filled);
            std::memset(out + filled, value, take);
            filled += take;
            count -= take;
            if (count == 0)
                return true;
            if (!flush())
                return false;
        }
    };
    std::uint32_t i = 0;
    while (i < n) {
        if (filled == kPieceSize && !flush())
            return End::Stopped;
        // Runs are rare: copy single bytes while the next differs.
        const std::uint32_t stop = n - std::min<std::uint32_t>(n, 4);
        while (i < stop && filled < kPieceSize && bytes[i] != bytes[i + 1])
            out[filled++] = bytes[i++];
        if (filled == kPieceSize)
            continue;
        const std::uint8_t value = bytes[i];
        unsigned same = 1;
        while (same < 4 && i + same < n && bytes[i + same] == value)
            ++same;
        if (same < 4) {
            if (!repeat(value, same))
                return End::Stopped;
            i += same;
            continue;
        }
        // libbz2 takes the count from one step past the block when the block ends after four equal
        // bytes, writes that many copies, and then fails the block.
        const bool countInBlock = i + 4 < n;
        const unsigned copies = 4u + (countInBlock ? bytes[i + 4] : byteAfterEnd_);
        if (!repeat(value, copies))
            return End::Stopped;
        i += 5;
        if (!countInBlock)
            return End::Failed;
    }
    if (filled > 0 && !flush())
        return End::Stopped;
    return ~crc == storedCrc ? End::Decoded : End::Failed;
}

}  // namespace brightmoor::engine
