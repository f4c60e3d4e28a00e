// The worker against the real window thread (Qt's event loop on the offscreen platform): the window may
// delete a worker at any moment of its run, as it does when it closes or starts a full check.

#include <gtest/gtest.h>
#include <httplib.h>

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "engine/http/transfer_options.h"
#include "engine/worker/downloader_thread.h"
#include "platform_qt/qt_window_thread.h"
#include "support/fake_window.h"
#include "support/local_server.h"
#include "support/message_capture.h"
#include "support/streams.h"
#include "support/temp_folder.h"

namespace brightmoor::engine {
namespace {

using Clock = std::chrono::steady_clock;

// A deadlock would otherwise hang the test run until CTest's time-out; this ends it with a clear word.
class Watchdog {
  public:
    // Polls every 20 ms until the destructor marks it done; past the limit it prints a line and
    // ends the process with code 3 through std::_Exit, which runs no destructors, so a stuck
    // thread cannot hold up the exit.
    explicit Watchdog(std::chrono::seconds limit)
        : thread_([this, limit] {
              const auto deadline = Clock::now() + limit;
              while (!done_ && Clock::now() < deadline)
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              if (!done_) {
                  std::fprintf(stderr, "deadlock: the window thread is still waiting for the worker\n");
                  std::_Exit(3);
              }
          }) {}
    // The flag is set before the join, so the poll loop sees it within one 20 ms sleep and the
    // join returns.
    ~Watchdog() {
        done_ = true;
        thread_.join();
    }

  private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// A status label that notes whether any change reached it away from the window thread.
class ThreadCheckingLabel final : public Label {
  public:
    // Both overrides only count the call and whether it came from a thread other than the one that
    // built the label.
    void SetText(const std::string&) override { Check(); }
    void SetVisible(bool) override { Check(); }
    std::atomic<int> calls{0};
    std::atomic<int> callsOffWindowThread{0};

  private:
    void Check() {
        ++calls;
        if (std::this_thread::get_id() != windowThreadId_)
            ++callsOffWindowThread;
    }
    // Taken when the label is built, which in the fixture is the main thread that later runs
    // QApplication::exec, so it is the window thread's id.
    std::thread::id windowThreadId_ = std::this_thread::get_id();
};

// Members are built in the order listed, so context exists before windowThread takes its address,
// and destroyed in reverse, so windowThread goes before context and the server goes first.
class WorkerWindowTest : public ::testing::Test {
  protected:
    // Starts a worker with `body` on the real window thread, deletes it from the window thread after
    // `runFor`, and returns how long the deletion took.
    Clock::duration DeleteWhileRunning(TDownloaderThread::RunBody body, std::chrono::milliseconds runFor) {
        DownloadSettings settings = window.Settings(server.BaseUrl());
        settings.statusLabel = &status;
        auto worker = std::make_unique<TDownloaderThread>(
            true, settings, window.taskbar, window.lastAppliedStamp, windowThread, std::move(body));
        // The folder is set before Start, while no body is running.
        worker->Configuration().localFolder = folder.Path();
        Clock::duration deletion{};
        // The timer fires on the window thread after `runFor`; resetting the worker there is the
        // moment under test and is timed around the reset, and quitting then lets exec return.
        QTimer::singleShot(runFor, &context, [&] {
            const auto started = Clock::now();
            worker.reset();
            deletion = Clock::now() - started;
            QApplication::quit();
        });
        // The timer is armed before the body can start, and the watchdog exists before exec, so a
        // deletion that hangs inside the event loop is caught.
        worker->Start();
        Watchdog watchdog(std::chrono::seconds(20));
        QApplication::exec();
        return deletion;
    }

    QLabel context;
    platform::QtWindowThread windowThread{&context};
    testing::FakeWindow window;
    ThreadCheckingLabel status;
    testing::TempFolder folder;
    testing::MessageCapture boxes;
    std::atomic<bool> stopServing{false};
    testing::LocalServer server;
};

TEST_F(WorkerWindowTest, DeletingAWorkerThatWaitsForTheWindowDoesNotDeadlock) {
    std::atomic<int> updates{0};
    const auto deletion = DeleteWhileRunning(
        [&](TDownloaderThread& self) {
            // Queueing a status and calling UpdateUI without pause keeps the body waiting on the
            // window thread nearly all the time, so the deletion almost surely lands while it
            // waits; it must still end within 2 s, and every label call must come on the window
            // thread.
            while (!self.Terminated()) {
                self.Report().QueueStatus(message::kDownloadingList);
                self.Report().UpdateUI();
                ++updates;
            }
        },
        std::chrono::milliseconds(200));
    EXPECT_LT(deletion, std::chrono::seconds(2));
    EXPECT_GT(updates.load(), 0);
    EXPECT_GT(status.calls.load(), 0);
    EXPECT_EQ(status.callsOffWindowThread.load(), 0);
}

TEST_F(WorkerWindowTest, DeletingAWorkerStopsItsTransferAtOnceAndKeepsTheOldFile) {
    const std::vector<testing::ServedFile> files = {
        testing::MakeServedFile("a.bin", testing::NoiseBytes(400'000, 11))};
    testing::WriteFile(folder / "a.bin", "old content");
    const std::string body = files[0].compressed;
    // The content provider sends half of the compressed file at offset 0, then keeps the
    // connection open, sending nothing, until stopServing is set, and then fails the response.
    server.Routes().Get("/a.bin.bz2", [this, body](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(body.size(), "application/octet-stream",
                                      [this, body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                          if (offset == 0)
                                              return sink.write(body.data(), body.size() / 2);
                                          while (!stopServing)
                                              std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                          return false;
                                      });
    });
    DownloadList list = testing::ListFor(files);
    std::atomic<bool> transferEnded{false};
    ReplyOutcome outcome = ReplyOutcome::Complete;
    const auto deletion = DeleteWhileRunning(
        [&](TDownloaderThread& self) {
            // The body drives one file transfer by hand: easy handle, expected total, sequence,
            // transfer options and URL, then the transfer itself, after which it abandons the
            // sequence and frees the handle.
            ASSERT_TRUE(self.Session().easy.Create());
            self.Session().total = list[0].size;
            self.BeginSequence(list);
            SetFileTransferOptions(self.Session().easy.Get(), self.Session());
            self.Session().url = server.BaseUrl() + "a.bin.bz2";
            curl_easy_setopt(self.Session().easy.Get(), CURLOPT_URL, self.Session().url.c_str());
            outcome = PerformFileTransfer(self.Session().easy.Get(), self.Session());
            self.Sequence().Abandon();
            self.Session().easy.Free();
            transferEnded = true;
        },
        std::chrono::milliseconds(500));
    // Set only once the event loop has ended, so the stall lasts through the deletion; afterwards
    // it lets the server's handler return.
    stopServing = true;
    // The stall limit is a minute; the deletion must not wait for it.
    EXPECT_LT(deletion, std::chrono::seconds(3));
    EXPECT_TRUE(transferEnded);
    // The deletion cut the transfer, so it ends as Failed, the old file keeps its content and no
    // other file is left in the folder.
    EXPECT_EQ(outcome, ReplyOutcome::Failed);
    EXPECT_EQ(testing::ReadFile(folder / "a.bin"), "old content");
    EXPECT_EQ(testing::FilesIn(folder.Path()), (std::vector<std::string>{"a.bin"}));
    EXPECT_EQ(status.callsOffWindowThread.load(), 0);
}

// Synchronize returns false and drops the call both when the stop token is already set and when
// its context object is gone; processEvents then runs anything still queued, so `ran` staying
// false shows neither call ran later on the window thread.
TEST(QtWindowThreadStop, ACallIsDroppedOnceStopIsRequestedAndNeverRunsOffTheWindowThread) {
    auto context = std::make_unique<QLabel>();
    platform::QtWindowThread windowThread(context.get());
    std::stop_source stop;
    stop.request_stop();
    bool ran = false;
    std::thread caller(
        [&] { EXPECT_FALSE(windowThread.Synchronize([&] { ran = true; }, stop.get_token())); });
    caller.join();
    // Without its context (the window is gone) nothing runs on the caller's thread either.
    context.reset();
    std::thread orphan([&] { EXPECT_FALSE(windowThread.Synchronize([&] { ran = true; })); });
    orphan.join();
    QApplication::processEvents();
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace brightmoor::engine

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The application object must exist before any test builds a QLabel or runs the event loop.
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
