#pragma once
// The window update the worker has prepared and not yet handed over. The worker fills it on its own thread
// and then waits while the window thread applies it (Reporter::UpdateUI), so it needs no lock.

#include <cstdint>
#include <string>

namespace brightmoor::engine {

struct Fields {
    std::int64_t filePosition = 0;
    std::int64_t fileMax = 0;
    std::int64_t totalPosition = 0;
    std::int64_t totalMax = 0;
    std::string statusText;
    std::string transferText;
    std::string speedText;

    // Raised by the setters, cleared only by UpdateUI once the item has been applied.
    bool filePositionChanged = false;
    bool totalPositionChanged = false;
    bool fileMaxChanged = false;
    bool totalMaxChanged = false;
    bool statusTextChanged = false;
    bool transferTextChanged = false;
    bool speedTextChanged = false;

    Fields& SetFilePosition(std::int64_t value) {
        filePosition = value;
        filePositionChanged = true;
        return *this;
    }
    Fields& SetFileMax(std::int64_t value) {
        fileMax = value;
        fileMaxChanged = true;
        return *this;
    }
    Fields& SetTotalPosition(std::int64_t value) {
        totalPosition = value;
        totalPositionChanged = true;
        return *this;
    }
    Fields& SetTotalMax(std::int64_t value) {
        totalMax = value;
        totalMaxChanged = true;
        return *this;
    }
    Fields& SetStatusText(std::string value) {
        statusText = std::move(value);
        statusTextChanged = true;
        return *this;
    }
    Fields& SetTransferText(std::string value) {
        transferText = std::move(value);
        transferTextChanged = true;
        return *this;
    }
    Fields& SetSpeedText(std::string value) {
        speedText = std::move(value);
        speedTextChanged = true;
        return *this;
    }
};

}  // namespace brightmoor::engine
