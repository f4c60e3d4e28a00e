#pragma once
// The few operations the update worker needs of the window's controls. The window implements them on its
// widgets; headless runs and tests use plain fakes. Apart from the label's tag, every call happens on the
// window thread, inside a call the worker has handed to platform::WindowThread.

#include <atomic>
#include <cstdint>
#include <string>

namespace brightmoor::engine {

class Label {
  public:
    virtual ~Label() = default;
    virtual void SetText(const std::string& utf8) = 0;
    virtual void SetVisible(bool visible) = 0;

    // Which status message the label shows: n for message n alone, -n for message n followed by a path,
    // 0 for other text. The worker writes it directly from its own thread and the window reads it when the
    // language changes, so it lives here as an atomic rather than in the widget.
    void SetTag(int tag) { tag_.store(tag, std::memory_order_relaxed); }
    int Tag() const { return tag_.load(std::memory_order_relaxed); }

  private:
    std::atomic<int> tag_{0};
};

// Both values are plain signed 64-bit numbers; a position above the maximum is accepted as it is.
// Position() and Max() may also be read from the worker thread between two window calls (the list
// transfer shows the maximum last applied), so an implementation keeps them as plain members.
class ProgressBar {
  public:
    virtual ~ProgressBar() = default;
    virtual void SetPosition(std::int64_t position) = 0;
    virtual void SetMax(std::int64_t max) = 0;
    virtual std::int64_t Position() const = 0;
    virtual std::int64_t Max() const = 0;
};

class Button {
  public:
    virtual ~Button() = default;
    virtual void SetEnabled(bool enabled) = 0;
};

enum class TaskbarProgressState { NoProgress, Normal };

// The progress shown on the launcher's taskbar entry. The window may have none (no desktop support), so
// the worker holds a reference to the window's pointer and checks it at every use.
class Taskbar {
  public:
    virtual ~Taskbar() = default;
    virtual void SetProgressValue(std::int64_t completed, std::int64_t total) = 0;
    virtual void SetProgressState(TaskbarProgressState state) = 0;
};

}  // namespace brightmoor::engine
