#pragma once
// Controls for runs nobody watches (benchmarks, fuzz targets, a terminal's bars and buttons), and the
// wiring every front end does before it starts a run: its controls and texts into DownloadSettings.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/run/controls.h"
#include "engine/run/download_settings.h"

namespace brightmoor::engine {

class QuietLabel final : public Label {
  public:
    void SetText(const std::string&) override {}
    void SetVisible(bool) override {}
};

// Holds its values: the list transfer reads the maximum back.
class QuietBar final : public ProgressBar {
  public:
    void SetPosition(std::int64_t position) override { position_ = position; }
    void SetMax(std::int64_t max) override { max_ = max; }
    std::int64_t Position() const override { return position_; }
    std::int64_t Max() const override { return max_; }

  private:
    std::int64_t position_ = 0;
    std::int64_t max_ = 100;
};

class QuietButton final : public Button {
  public:
    void SetEnabled(bool) override {}
};

// The controls a run drives, by their part in the window.
struct RunControls {
    Label* status = nullptr;
    Label* transfer = nullptr;
    Label* speed = nullptr;
    ProgressBar* fileBar = nullptr;
    ProgressBar* totalBar = nullptr;
    Button* start = nullptr;
    Button* check = nullptr;
};

// `settings` with `controls` and `texts` (message n is entry n) in place.
inline void WireControls(DownloadSettings& settings, const RunControls& controls,
                         const std::vector<std::string>* texts) {
    settings.statusLabel = controls.status;
    settings.transferLabel = controls.transfer;
    settings.speedLabel = controls.speed;
    settings.fileBar = controls.fileBar;
    settings.totalBar = controls.totalBar;
    settings.startButton = controls.start;
    settings.checkButton = controls.check;
    settings.texts = texts;
}

// A whole set of quiet controls.
struct QuietControls {
    QuietLabel status, transfer, speed;
    QuietBar fileBar, totalBar;
    QuietButton start, check;

    RunControls Controls() { return {&status, &transfer, &speed, &fileBar, &totalBar, &start, &check}; }
};

}  // namespace brightmoor::engine
