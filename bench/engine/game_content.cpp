/*
 * Produces deterministic pseudo-random bytes shaped like game data for the benchmarks to write or
 * compress. Next fills the requested size with runs of one of three kinds (raw noise, fixed-layout
 * binary records, or word-based text), each run between 4 KiB and about 260 KiB. Every choice and
 * byte comes from the single xorshift state advanced by Random, so the same state and the same
 * sequence of sizes give the same output.
 */
#include "game_content.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace brightmoor::bench {

// A zero state would stay zero after the shifts, so every later value would be zero.
std::uint64_t GameContent::Random() {
    // xorshift64*: fast, and the same bytes on every machine.
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 0x2545F4914F6CDD1DULL;
}

void GameContent::AppendNoise(std::string& out, std::size_t size) {
    const std::size_t start = out.size();
    out.resize(start + size);
    // Each step copies one 64-bit value; the last copy is cut to what remains, e.g. size 13 copies
    // 8 bytes and then 5.
    for (std::size_t i = 0; i < size; i += 8) {
        const std::uint64_t value = Random();
        std::memcpy(&out[start + i], &value, std::min<std::size_t>(8, size - i));
    }
}

// Records like a model or map file: small counters, slowly changing coordinates, a few random fields.
void GameContent::AppendBinary(std::string& out, std::size_t size) {
    // Each 24-byte record holds a coordinate drifting by -8..+8, a counting id, flags that are
    // 0x10 three times in four, and a weight in [0,1]; bytes 6-7 and 16-23 stay zero from the
    // array's initialisation, which keeps the records compressible.
    std::int32_t x = static_cast<std::int32_t>(Random() % 1000);
    std::uint16_t id = static_cast<std::uint16_t>(Random());
    const std::size_t end = out.size() + size;
    while (out.size() < end) {
        std::array<char, 24> record{};
        x += static_cast<std::int32_t>(Random() % 17) - 8;
        ++id;
        const std::uint32_t flags = Random() % 4 == 0 ? static_cast<std::uint32_t>(Random()) : 0x10u;
        const float weight = static_cast<float>(Random() % 256) / 255.0f;
        std::memcpy(&record[0], &x, 4);
        std::memcpy(&record[4], &id, 2);
        std::memcpy(&record[8], &flags, 4);
        std::memcpy(&record[12], &weight, 4);
        // The last record is cut short so the output ends exactly at `end`.
        out.append(record.data(), std::min<std::size_t>(record.size(), end - out.size()));
    }
}

void GameContent::AppendText(std::string& out, std::size_t size) {
    static const char* const kWords[] = {
        "item",   "quest", "npc",      "spawn", "level",  "damage",   "armor",  "weapon", "skill",  "map",
        "region", "north", "south",    "east",  "west",   "gold",     "silver", "potion", "heal",   "mana",
        "fire",   "ice",   "shadow",   "light", "guard",  "merchant", "cost",   "value",  "name",   "id",
        "<entry", "/>",    "=",        "\"1\"", "\"0\"",  "true",     "false",  "return", "local",  "end",
        "if",     "then",  "function", "self",  "player", "target",   "range",  "speed",  "chance", "drop"};
    constexpr std::size_t kWordCount = sizeof(kWords) / sizeof(kWords[0]);
    const std::size_t end = out.size() + size;
    std::size_t column = 0;
    while (out.size() < end) {
        // One word in five gets a number suffix of up to four digits.
        std::string word = kWords[Random() % kWordCount];
        if (Random() % 5 == 0)
            word += std::to_string(Random() % 10000);
        word += column > 70 ? "\n" : " ";
        // The column counts word lengths including their separator; once it passes 70 the next
        // word ends the line and the count restarts.
        column = column > 70 ? 0 : column + word.size();
        out.append(word, 0, std::min(word.size(), end - out.size()));
    }
}

std::string GameContent::Next(std::size_t size) {
    std::string out;
    out.reserve(size);
    while (out.size() < size) {
        // The run is 4096 to 4096 + 262143 bytes, capped by what is still missing.
        const std::size_t run = std::min<std::size_t>(size - out.size(), 4096 + Random() % (256 * 1024));
        // The kinds split 40% noise, 35% binary records, 25% text.
        const std::uint64_t kind = Random() % 100;
        if (kind < 40)
            AppendNoise(out, run);
        else if (kind < 75)
            AppendBinary(out, run);
        else
            AppendText(out, run);
    }
    return out;
}

}  // namespace brightmoor::bench
