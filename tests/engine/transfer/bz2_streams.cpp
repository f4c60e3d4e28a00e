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

std::string BytesSpellingMagicInBlockMap(std::uint64_t magic, std::size_t size, unsigned seed) {
    std::vector<char> values;
    for (unsigned group = 0; group < 3; ++group) {
        const unsigned map = static_cast<unsigned>(magic >> (32 - 16 * group)) & 0xFFFF;
        for (unsigned value = 0; value < 16; ++value) {
            if (map >> (15 - value) & 1)
                values.push_back(static_cast<char>(group * 16 + value));
        }
    }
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
    run.output = std::move(sink.bytes);
    return run;
}

}  // namespace brightmoor::testing
