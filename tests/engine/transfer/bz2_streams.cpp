#include "bz2_streams.h"

#include <algorithm>
#include <random>

#include "engine/transfer/bz2_compress.h"

namespace brightmoor::testing {

std::string GameLikeBytes(std::size_t size, unsigned seed) {
    static const char* const kWords[] = {"quest ", "armor ", "spawn=", "\"1\" ", "<entry ", "/>\n", "gold ",
                                         "map ",   "npc ",   "level ", "drop ",  "fire ",   "self "};
    std::mt19937 random(seed);
    std::string out;
    out.reserve(size);
    while (out.size() < size) {
        const std::size_t run = std::min<std::size_t>(size - out.size(), 2048 + random() % 30000);
        const std::size_t end = out.size() + run;
        switch (random() % 3) {
            case 0:
                while (out.size() < end)
                    out.push_back(static_cast<char>(random()));
                break;
            case 1:
                for (std::uint32_t counter = random() % 1000; out.size() < end; counter += random() % 3)
                    out.append(reinterpret_cast<const char*>(&counter),
                               std::min<std::size_t>(4, end - out.size()));
                break;
            default:
                while (out.size() < end) {
                    const std::string_view word = kWords[random() % std::size(kWords)];
                    out.append(word.substr(0, end - out.size()));
                }
                break;
        }
    }
    return out;
}

namespace {

constexpr std::uint64_t kBlockMagic = 0x314159265359;
constexpr std::uint64_t kEndOfStreamMagic = 0x177245385090;

std::vector<char> ValuesSpelling(std::uint64_t magic) {
    std::vector<char> values;
    for (unsigned group = 0; group < 3; ++group) {
        const unsigned map = static_cast<unsigned>(magic >> (32 - 16 * group)) & 0xFFFF;
        for (unsigned value = 0; value < 16; ++value) {
            if (map >> (15 - value) & 1)
                values.push_back(static_cast<char>(group * 16 + value));
        }
    }
    return values;
}

// bzip2's block CRC one bit at a time from its definition (CRC-32, polynomial 0x04C11DB7, most
// significant bit first), apart from the decoder's own.
std::uint32_t BlockCrc(std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        crc ^= static_cast<std::uint32_t>(static_cast<unsigned char>(byte)) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 0x80000000u ? crc << 1 ^ 0x04C11DB7u : crc << 1;
    }
    return ~crc;
}

std::uint32_t RotateLeft(std::uint32_t value) {
    return value << 1 | value >> 31;
}

// Which of `effects` XOR to `wanted`, as a mask of their indices: Gaussian elimination over GF(2).
bool SolveXor(const std::vector<std::uint32_t>& effects, std::uint32_t wanted, std::uint64_t& chosen) {
    std::uint32_t basis[32] = {};
    std::uint64_t madeOf[32] = {};
    for (std::size_t i = 0; i < effects.size(); ++i) {
        std::uint32_t vector = effects[i];
        std::uint64_t from = std::uint64_t{1} << i;
        for (int bit = 31; bit >= 0 && vector != 0; --bit) {
            if ((vector >> bit & 1) == 0)
                continue;
            if (basis[bit] == 0) {
                basis[bit] = vector;
                madeOf[bit] = from;
                break;
            }
            vector ^= basis[bit];
            from ^= madeOf[bit];
        }
    }
    chosen = 0;
    for (int bit = 31; bit >= 0; --bit) {
        if ((wanted >> bit & 1) == 0)
            continue;
        if (basis[bit] == 0)
            return false;
        wanted ^= basis[bit];
        chosen ^= madeOf[bit];
    }
    return true;
}

}  // namespace

std::string BytesSpellingMagicInBlockMap(std::uint64_t magic, std::size_t size, unsigned seed) {
    const std::vector<char> values = ValuesSpelling(magic);
    std::mt19937 random(seed);
    std::string out;
    out.reserve(size);
    while (out.size() < size) {
        const char value =
            random() % 50 == 0 ? values[random() % values.size()] : values[out.size() % values.size()];
        const std::size_t n = out.size();
        if (n >= 3 && out[n - 1] == value && out[n - 2] == value && out[n - 3] == value)
            continue;
        out.push_back(value);
    }
    return out;
}

namespace {

CraftedStream TryFalseEndMarkerAndRunningCrc(unsigned seed) {
    // Bytes spelling no magic fill the first level 1 block exactly.
    const std::string first = BytesSpellingMagicInBlockMap(0x5A5A'A5A5'3C3C, 99'981, seed);
    std::string second = BytesSpellingMagicInBlockMap(kEndOfStreamMagic, 60'000, seed + 1);
    // The tail: A, then B or C, 48 times over; no value repeats, so bzip2 shortens no run there.
    const std::vector<char> values = ValuesSpelling(kEndOfStreamMagic);
    const char a = values[0], b = values[1], c = values[2];
    constexpr std::size_t kChoices = 48;
    const std::size_t tail = second.size() - 2 * kChoices;
    for (std::size_t i = 0; i < kChoices; ++i) {
        second[tail + 2 * i] = a;
        second[tail + 2 * i + 1] = b;
    }
    const std::uint32_t base = BlockCrc(second);
    std::vector<std::uint32_t> effects;
    for (std::size_t i = 0; i < kChoices; ++i) {
        std::string changed = second;
        changed[tail + 2 * i + 1] = c;
        effects.push_back(BlockCrc(changed) ^ base);
    }

    CraftedStream stream;
    for (int attempt = 0; attempt < 64; ++attempt) {
        stream.content = first + second;
        stream.compressed = CompressAtLevel(stream.content, 1);
        const auto blocks = MagicPositions(stream.compressed, kBlockMagic);
        const auto ends = MagicPositions(stream.compressed, kEndOfStreamMagic);
        if (blocks.size() != 2 || ends.size() != 2)
            break;
        stream.falseEndBit = ends[0];
        const std::uint32_t afterFalseEnd = BitsAt(stream.compressed, ends[0] + 48, 32);
        // The block CRCs that libbz2's compressor stored, not ours.
        const std::uint32_t firstCrc = BitsAt(stream.compressed, blocks[0] + 48, 32);
        const std::uint32_t secondCrc = BitsAt(stream.compressed, blocks[1] + 48, 32);
        if ((RotateLeft(firstCrc) ^ secondCrc) == afterFalseEnd)
            return stream;
        // The CRC of the block with choices x is `base` XOR the effects of the choices made.
        std::uint64_t chosen = 0;
        if (!SolveXor(effects, afterFalseEnd ^ RotateLeft(firstCrc) ^ base, chosen))
            break;
        for (std::size_t i = 0; i < kChoices; ++i)
            second[tail + 2 * i + 1] = (chosen >> i & 1) ? c : b;
    }
    return {};
}

}  // namespace

CraftedStream StreamWithFalseEndMarkerAndRunningCrc(unsigned seed) {
    // Some contents never settle (the fields after the map keep moving); others do at once.
    for (unsigned attempt = 0; attempt < 32; ++attempt) {
        CraftedStream stream = TryFalseEndMarkerAndRunningCrc(seed + attempt * 1009);
        if (!stream.compressed.empty())
            return stream;
    }
    return {};
}

std::string CompressAtLevel(std::string_view content, int level) {
    return engine::Bz2Compress(content.data(), content.size(), level, 0, 0);
}

std::vector<std::uint64_t> MagicPositions(std::string_view bytes, std::uint64_t magic) {
    std::vector<std::uint64_t> positions;
    std::uint64_t window = 0;
    const std::uint64_t mask = (std::uint64_t{1} << 48) - 1;
    for (std::uint64_t bit = 0; bit < bytes.size() * 8; ++bit) {
        window = (window << 1 | (static_cast<unsigned char>(bytes[bit / 8]) >> (7 - bit % 8) & 1)) & mask;
        if (bit >= 47 && window == magic)
            positions.push_back(bit - 47);
    }
    return positions;
}

std::string FlipBit(std::string bytes, std::uint64_t bit) {
    bytes[bit / 8] = static_cast<char>(bytes[bit / 8] ^ (0x80 >> (bit % 8)));
    return bytes;
}

std::uint32_t BitsAt(std::string_view bytes, std::uint64_t bit, unsigned count) {
    std::uint32_t value = 0;
    for (unsigned i = 0; i < count; ++i, ++bit)
        value = value << 1 | (static_cast<unsigned char>(bytes[bit / 8]) >> (7 - bit % 8) & 1);
    return value;
}

StreamRun DecodeSerially(std::string_view input, std::size_t chunk) {
    engine::Bz2Decoder decoder;
    decoder.Start();
    StreamRun run;
    std::string block(65536, '\0');
    for (std::size_t at = 0; at < input.size(); at += chunk) {
        const std::string_view piece = input.substr(at, chunk);
        for (std::size_t offset = 0; offset < piece.size();) {
            const engine::DecodeStep step =
                decoder.Decode(piece.data() + offset, piece.size() - offset, block.data(), block.size());
            run.output.append(block, 0, step.produced);
            run.consumed += step.consumed;
            offset += step.consumed;
            run.outcome = step.outcome;
            run.code = step.code;
            if (step.outcome != engine::DecodeOutcome::Ok)
                return run;
        }
    }
    return run;
}

StreamRun DecodeInParallel(engine::ParallelBz2Decoder& decoder, std::string_view input, std::size_t chunk) {
    decoder.Start();
    StreamRun run;
    StringSink sink;
    for (std::size_t at = 0; at < input.size(); at += chunk) {
        const std::string_view piece = input.substr(at, chunk);
        const engine::FeedResult result = decoder.Feed(piece.data(), piece.size(), sink);
        run.consumed += result.consumed;
        run.outcome = result.outcome;
        run.code = result.code;
        if (result.outcome != engine::DecodeOutcome::Ok)
            break;
    }
    if (run.outcome == engine::DecodeOutcome::Ok && decoder.Active()) {
        const engine::FeedResult result = decoder.InputEnded(sink);
        run.outcome = result.outcome;
        run.code = result.code;
    }
    run.output = std::move(sink.bytes);
    return run;
}

}  // namespace brightmoor::testing
