#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <atomic>
#include <cstdlib>
#include <thread>

#include "platform/message_box.h"
#include "platform_qt/qt_message_boxes.h"
#include "platform_qt/qt_window_thread.h"

namespace brightmoor::platform {
namespace {

// Runs `work` on a second thread while the window thread's event loop turns, and returns when both are done.
void RunBesideEventLoop(const std::function<void()>& work) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
        work();
        done = true;
    });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        if (done)
            QApplication::quit();
    });
    poll.start(5);
    QApplication::exec();
    worker.join();
}

TEST(QtWindowThread, SynchronizeRunsOnTheWindowThreadAndWaits) {
    QLabel label;
    QtWindowThread windowThread(&label);
    const auto windowThreadId = std::this_thread::get_id();
    std::thread::id ranOn;
    int queuedRuns = 0;
    RunBesideEventLoop([&] {
        windowThread.Synchronize([&] {
            ranOn = std::this_thread::get_id();
            label.setText("applied");
        });
        // Synchronize has returned, so the change is visible to this thread.
        EXPECT_EQ(label.text(), "applied");
        windowThread.Queue([&] { ++queuedRuns; });
    });
    QApplication::processEvents();
    EXPECT_EQ(ranOn, windowThreadId);
    EXPECT_EQ(queuedRuns, 1);
    // From the window thread itself the call runs at once instead of waiting on itself.
    bool ranInline = false;
    windowThread.Synchronize([&] { ranInline = true; });
    EXPECT_TRUE(ranInline);
}

TEST(QtMessageBoxes, BlockTheAskingThreadUntilClosed) {
    QLabel context;
    InstallQtMessageBoxes(&context);
    QString shownText, shownTitle;
    QMessageBox::Icon shownIcon = QMessageBox::NoIcon;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, &closer, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (!box || !box->isVisible())
                continue;
            shownText = box->text();
            shownTitle = box->windowTitle();
            shownIcon = box->icon();
            box->button(QMessageBox::Ok)->click();
        }
    });
    closer.start(10);
    std::atomic<bool> returned{false};
    RunBesideEventLoop([&] {
        ShowMessageBox("Address is not ending with \"/\"!", "Error", MessageIcon::Error);
        returned = true;
    });
    SetMessagePresenter({});
    EXPECT_TRUE(returned);
    EXPECT_EQ(shownText, "Address is not ending with \"/\"!");
    EXPECT_EQ(shownTitle, "Error");
    EXPECT_EQ(shownIcon, QMessageBox::Critical);
}

}  // namespace
}  // namespace brightmoor::platform

int main(int argc, char** argv) {
    // Tests need no display; CTest's discovery runs this too, before any test environment applies.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
