/*
 * Labels, bars, buttons and the taskbar each turn every change into one text entry in a
 * ControlLog. RecordingWindowThread runs marshalled calls inline and raises the log's flag around
 * them, which is what decides whether an entry carries the "OUTSIDE " prefix. FakeWindow owns one
 * log and one of each double, all bound to that log, and builds workers wired to them through the
 * functions in fake_window.cpp.
 */
#pragma once
// Plain stand-ins for the window's controls. Every change lands in one shared log, and a change made
// outside a window-thread call is logged as such, so tests see both the order and the thread discipline.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/run/controls.h"
#include "engine/run/download_settings.h"
#include "engine/run/quiet_controls.h"
#include "engine/worker/downloader_thread.h"
#include "platform/window_thread.h"

namespace brightmoor::testing {

struct ControlLog {
    std::vector<std::string> entries;
    bool insideWindowCall = false;
    // The prefix depends only on the flag at the moment of the call, e.g. status.text=x set from a
    // worker thread is logged as "OUTSIDE status.text=x".
    void Add(const std::string& entry) { entries.push_back(insideWindowCall ? entry : "OUTSIDE " + entry); }
};

class RecordingWindowThread final : public platform::WindowThread {
  public:
    explicit RecordingWindowThread(ControlLog& log) : log_(log) {}
    // Runs `call` inline on the calling thread instead of on a separate window thread; if a stop
    // was already requested, `call` never runs, nothing is logged and false is returned.
    bool Synchronize(const std::function<void()>& call, std::stop_token stop = {}) override {
        if (stop.stop_requested())
            return false;
        // The flag is raised only for the span of `call`, so changes made inside it are logged
        // without the prefix.
        log_.insideWindowCall = true;
        call();
        log_.insideWindowCall = false;
        return true;
    }
    // A queued call also runs at once, so its entries appear in the log before the queuing code
    // goes on.
    void Queue(std::function<void()> call) override { Synchronize(call); }

  private:
    ControlLog& log_;
};

class FakeLabel final : public engine::Label {
  public:
    FakeLabel(std::string name, ControlLog& log) : name_(std::move(name)), log_(log) {}
    void SetText(const std::string& text) override {
        text_ = text;
        log_.Add(name_ + ".text=" + text);
    }
    void SetVisible(bool visible) override {
        visible_ = visible;
        log_.Add(name_ + (visible ? ".show" : ".hide"));
    }
    const std::string& Text() const { return text_; }
    bool Visible() const { return visible_; }

  private:
    std::string name_;
    ControlLog& log_;
    std::string text_;
    // Labels start hidden; only SetVisible changes that.
    bool visible_ = false;
};

class FakeBar final : public engine::ProgressBar {
  public:
    FakeBar(std::string name, ControlLog& log) : name_(std::move(name)), log_(log) {}
    void SetPosition(std::int64_t position) override {
        position_ = position;
        log_.Add(name_ + ".position=" + std::to_string(position));
    }
    void SetMax(std::int64_t max) override {
        max_ = max;
        log_.Add(name_ + ".max=" + std::to_string(max));
    }
    std::int64_t Position() const override { return position_; }
    std::int64_t Max() const override { return max_; }

  private:
    std::string name_;
    ControlLog& log_;
    std::int64_t position_ = 0;
    // A fresh bar reads position 0 of max 100 until the worker sets them.
    std::int64_t max_ = 100;
};

class FakeButton final : public engine::Button {
  public:
    FakeButton(std::string name, ControlLog& log) : name_(std::move(name)), log_(log) {}
    // The button keeps no state of its own; the log is the only record of its changes.
    void SetEnabled(bool enabled) override { log_.Add(name_ + (enabled ? ".enabled" : ".disabled")); }

  private:
    std::string name_;
    ControlLog& log_;
};

class FakeTaskbar final : public engine::Taskbar {
  public:
    explicit FakeTaskbar(ControlLog& log) : log_(log) {}
    void SetProgressValue(std::int64_t completed, std::int64_t total) override {
        log_.Add("taskbar.value=" + std::to_string(completed) + "/" + std::to_string(total));
    }
    void SetProgressState(engine::TaskbarProgressState state) override {
        // Any state other than Normal is logged as "none".
        log_.Add(std::string("taskbar.state=") +
                 (state == engine::TaskbarProgressState::Normal ? "normal" : "none"));
    }

  private:
    ControlLog& log_;
};

// The English message texts the worker uses, at their numbers.
std::vector<std::string> EnglishMessages();

// A window with every control the worker drives, and a factory for workers bound to it.
struct FakeWindow {
    // Declared first because every member below binds a reference to it, and members are built in
    // declaration order.
    ControlLog log;
    RecordingWindowThread windowThread{log};
    FakeLabel status{"status", log};
    FakeLabel transfer{"transfer", log};
    FakeLabel speed{"speed", log};
    FakeBar fileBar{"file", log};
    FakeBar totalBar{"total", log};
    FakeButton start{"start", log};
    FakeButton check{"check", log};
    FakeTaskbar taskbarButton{log};
    // Points at taskbarButton, which is declared above it, so the pointer is valid for the
    // window's whole lifetime.
    engine::Taskbar* taskbar = &taskbarButton;
    std::vector<std::string> texts = EnglishMessages();
    double lastAppliedStamp = 0.0;

    engine::DownloadSettings Settings(const std::string& serverUrl = "http://127.0.0.1/");
    std::unique_ptr<engine::TDownloaderThread> MakeWorker(const std::string& serverUrl = "http://127.0.0.1/",
                                                          engine::TDownloaderThread::RunBody body = {});
};

}  // namespace brightmoor::testing
