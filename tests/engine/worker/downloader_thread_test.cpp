/*
 * Tests the worker's reporting and its thread lifetime against a FakeWindow that logs each change
 * it receives. Values set on Report().Pending() each carry a changed flag and reach the window
 * only through UpdateUI, in a fixed order and once per setting, while a status tag is written at
 * once. The body runs only after Start, and destroying the worker asks the body to stop and waits
 * for it.
 */
#include "engine/worker/downloader_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/fake_window.h"

namespace brightmoor::engine {
namespace {

using testing::FakeWindow;
using Log = std::vector<std::string>;

TEST(UpdateUI, AppliesPositionsBeforeMaximaAndMirrorsTheTotalIntoTheTaskbar) {
    FakeWindow window;
    auto worker = window.MakeWorker();
    // Setters are called in the reverse of the logged order, so the order comes from UpdateUI, not
    // from the calls.
    worker->Report()
        .Pending()
        .SetTotalMax(10)
        .SetTotalPosition(5)
        .SetFileMax(7)
        .SetFilePosition(3)
        .SetSpeedText("1 KB/s")
        .SetTransferText("0 MB of 0 MB (50%)")
        .SetStatusText("Downloading a");
    worker->Report().UpdateUI();

    // The taskbar gets the new position against the bar's previous maximum (100), as the bar holds it
    // at that moment.
    EXPECT_EQ(window.log.entries,
              (Log{"file.position=3", "file.max=7", "total.position=5", "taskbar.value=5/100", "total.max=10",
                   "status.text=Downloading a", "transfer.text=0 MB of 0 MB (50%)", "speed.text=1 KB/s"}));
}

TEST(UpdateUI, AppliesEachQueuedItemOnceAndOnlyItemsThatWereSet) {
    FakeWindow window;
    auto worker = window.MakeWorker();
    worker->Report().Pending().SetStatusText("Checking");
    worker->Report().UpdateUI();
    // The second UpdateUI applies nothing, since the first cleared the changed flags.
    worker->Report().UpdateUI();
    EXPECT_EQ(window.log.entries, (Log{"status.text=Checking"}));

    // Setting a value equal to the applied one still applies it: the flag, not the value, decides.
    window.log.entries.clear();
    // fileMax still holds its initial 0, so the log shows file.max=0 even though the value did not
    // change.
    worker->Report().Pending().SetFileMax(worker->Report().Pending().fileMax);
    EXPECT_TRUE(worker->Report().Pending().fileMaxChanged);
    worker->Report().UpdateUI();
    EXPECT_FALSE(worker->Report().Pending().fileMaxChanged);
    EXPECT_EQ(window.log.entries, (Log{"file.max=0"}));
}

TEST(UpdateUI, ReadsTheTaskbarPointerAtEachUseAndSkipsItWhenNull) {
    FakeWindow window;
    // With no taskbar the total position is applied and the taskbar step is skipped; setting the
    // pointer later makes the next UpdateUI use it.
    window.taskbar = nullptr;
    auto worker = window.MakeWorker();
    worker->Report().Pending().SetTotalPosition(40);
    worker->Report().UpdateUI();
    EXPECT_EQ(window.log.entries, (Log{"total.position=40"}));

    // The window may get its taskbar entry after the worker was made.
    window.log.entries.clear();
    window.taskbar = &window.taskbarButton;
    worker->Report().Pending().SetTotalPosition(50);
    worker->Report().UpdateUI();
    EXPECT_EQ(window.log.entries, (Log{"total.position=50", "taskbar.value=50/100"}));
}

TEST(UpdateButtons, SetsBothButtonsOnTheWindowThread) {
    FakeWindow window;
    auto worker = window.MakeWorker();
    worker->Report().UpdateButtons(false);
    // false disables both buttons, start first, then check; true enables them in the same order.
    worker->Report().UpdateButtons(true);
    EXPECT_EQ(window.log.entries,
              (Log{"start.disabled", "check.disabled", "start.enabled", "check.enabled"}));
}

TEST(StatusMessages, TagIsTheMessageNumberNegatedWhenAPathFollows) {
    FakeWindow window;
    auto worker = window.MakeWorker();
    worker->Report().QueueStatus(message::kDownloadingList);
    // The tag is the message number itself, 8 here; with a path it becomes the negated number, -4
    // for kDownloading.
    EXPECT_EQ(window.status.Tag(), 8);
    worker->Report().QueueStatusWithPath(message::kDownloading, "data\\maps\\a.bin");
    EXPECT_EQ(window.status.Tag(), -4);
    // The text waits for UpdateUI; only the tag is written at once.
    EXPECT_TRUE(window.log.entries.empty());
    worker->Report().UpdateUI();
    EXPECT_EQ(window.status.Text(), "Downloading data\\maps\\a.bin");
}

TEST(StatusMessages, MessageTextIsEmptyOutsideTheTable) {
    const std::vector<std::string> texts = {"zero", "one"};
    EXPECT_EQ(MessageText(texts, 1), "one");
    // An index past the end or below zero gives an empty string.
    EXPECT_EQ(MessageText(texts, 2), "");
    EXPECT_EQ(MessageText(texts, -1), "");
}

TEST(DownloaderThread, RunsItsBodyOnlyAfterStartAndItsDestructorWaitsForIt) {
    FakeWindow window;
    std::atomic<bool> ran{false};
    std::atomic<bool> finished{false};
    auto worker = window.MakeWorker("http://127.0.0.1/", [&](TDownloaderThread&) {
        ran = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        finished = true;
    });
    // The pause gives a body that started too early time to set `ran`.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(ran);
    worker->Start();
    // reset returns only after the body has finished its 50 ms sleep.
    worker.reset();
    EXPECT_TRUE(finished);
}

TEST(DownloaderThread, DestructorAsksARunningBodyToStop) {
    FakeWindow window;
    std::atomic<bool> stopped{false};
    auto worker = window.MakeWorker("http://127.0.0.1/", [&](TDownloaderThread& self) {
        while (!self.Terminated())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        stopped = true;
    });
    worker->Start();
    // The body loops until Terminated is true; reset sets it and waits, so `stopped` is already
    // true when reset returns.
    worker.reset();
    EXPECT_TRUE(stopped);
}

}  // namespace
}  // namespace brightmoor::engine
