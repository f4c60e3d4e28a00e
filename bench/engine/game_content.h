#pragma once
// Deterministic stand-ins for a game client's files: a mix of incompressible bytes (packed textures,
// audio, already-compressed archives), binary tables and text (scripts, configuration, XML).

#include <cstddef>
#include <cstdint>
#include <string>

namespace brightmoor::bench {

class GameContent {
  public:
    explicit GameContent(std::uint64_t seed) : state_(seed | 1) {}

    // The next `size` bytes: runs of up to 256 KiB, about 40% incompressible, 35% binary, 25% text.
    std::string Next(std::size_t size);

  private:
    std::uint64_t Random();
    void AppendNoise(std::string& out, std::size_t size);
    void AppendBinary(std::string& out, std::size_t size);
    void AppendText(std::string& out, std::size_t size);

    std::uint64_t state_;
};

}  // namespace brightmoor::bench
