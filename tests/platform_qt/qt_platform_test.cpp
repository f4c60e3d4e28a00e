/*
 * Tests the Qt front end under the offscreen platform. It checks that work handed to the window
 * thread runs there, and that a message box asked for from another thread blocks that thread until
 * it is closed. It also checks the shape and stability of application ids and the desktop entry
 * written for a launcher. The cross-thread tests share one helper: it runs the work on a plain
 * thread while the main thread turns the QApplication event loop, which main creates once for
 * every test.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <thread>

#include "platform/message_box.h"
#include "platform_qt/application_id.h"
#include "platform_qt/desktop_shortcut.h"
#include "platform_qt/qt_message_boxes.h"
#include "platform_qt/qt_window_thread.h"
#include "support/temp_folder.h"

namespace brightmoor::platform {
namespace {

// Runs `work` on a second thread while the window thread's event loop turns, and returns when both are done.
void RunBesideEventLoop(const std::function<void()>& work) {
    // Written by the worker and read by the timer on the main thread, so it must be atomic.
    std::atomic<bool> done{false};
    std::thread worker([&] {
        work();
        done = true;
    });
    // Without this poll nothing would quit the loop, and exec would never return once the work is
    // done.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        if (done)
            QApplication::quit();
    });
    poll.start(5);
    // The main thread serves posted calls and shows boxes only while it is in this loop; the
    // worker's blocking calls depend on it.
    QApplication::exec();
    // The work has already finished by the time the loop quits, so the join returns at once.
    worker.join();
}

TEST(QtWindowThread, SynchronizeRunsOnTheWindowThreadAndWaits) {
    QLabel label;
    QtWindowThread windowThread(&label);
    // The label lives on this thread and the loop runs here, so this thread is the window thread.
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
        // Queue does not wait, so its call may still be pending when the loop quits.
        windowThread.Queue([&] { ++queuedRuns; });
    });
    // Runs any pending queued call before its count is checked.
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
    // Routes ShowMessageBox to a QMessageBox parented to this label.
    InstallQtMessageBoxes(&context);
    QString shownText, shownTitle;
    QMessageBox::Icon shownIcon = QMessageBox::NoIcon;
    // Every 10 ms the timer looks for a visible message box, records what it shows and clicks OK,
    // standing in for a user.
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
    // Clears the presenter installed above before the label it uses is destroyed.
    SetMessagePresenter({});
    EXPECT_TRUE(returned);
    EXPECT_EQ(shownText, "Address is not ending with \"/\"!");
    EXPECT_EQ(shownTitle, "Error");
    // MessageIcon::Error shows as Qt's critical icon.
    EXPECT_EQ(shownIcon, QMessageBox::Critical);
}

TEST(ApplicationIdTest, StableDistinctAndUsableAsAWindowClass) {
    const struct {
        const char* why;
        std::string name;
        std::filesystem::path folder;
        std::string expected;  // empty: only the shape is checked
    } cases[] = {
        // Pinned: an id that changed between versions would orphan every installed entry.
        {"named", "Brightmoor", "/opt/a", "brightmoor-brightmoor-187992c0"},
        {"same name, other folder", "Brightmoor", "/srv/b", "brightmoor-brightmoor-187992c0"},
        {"punctuation", "Moor's \"Best\" Game", "/opt/a", ""},
        {"punctuation dropped differently", "Moors Best Game", "/opt/a", ""},
        {"letters beyond ASCII only", "\xD8\xA7\xD9\x84\xD9\x84\xD8\xB9\xD8\xA8\xD8\xA9", "/opt/a", ""},
        {"no name: the folder", "", "/home/p/Games/Moor Online", ""},
        {"no name: another folder", "", "/home/p/Games/Moor Online 2", ""},
        {"a name that cannot name a file", "a/b", "/home/p/Games/Moor Online", ""},
        {"long", std::string(200, 'x'), "/opt/a", ""},
    };
    // Collected so the ids can be compared with each other after the loop.
    std::vector<std::string> ids;
    for (const auto& c : cases) {
        const std::string id = ApplicationId(c.name, c.folder);
        // The same name and folder must give the same id on every call.
        EXPECT_EQ(id, ApplicationId(c.name, c.folder)) << c.why;
        if (!c.expected.empty()) {
            EXPECT_EQ(id, c.expected) << c.why;
        }
        // Every id starts with the prefix, is at most 60 characters, uses only lowercase ASCII
        // letters, digits and hyphens, and never holds two hyphens in a row.
        EXPECT_EQ(id.rfind("brightmoor-", 0), 0u) << c.why;
        EXPECT_LE(id.size(), 60u) << c.why;
        EXPECT_EQ(id.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-"), std::string::npos) << id;
        EXPECT_EQ(id.find("--"), std::string::npos) << id;
        ids.push_back(id);
    }
    EXPECT_EQ(ids[0], ids[1]) << "the name decides, not the folder: a moved game keeps its entry";
    // From the third case on, each pair must differ. The exception is the pair whose name "a/b" is
    // refused, which falls back to the same folder as the no-name case.
    for (std::size_t i = 2; i < ids.size(); ++i)
        for (std::size_t j = i + 1; j < ids.size(); ++j)
            if (!(i == 5 && j == 7)) {
                EXPECT_NE(ids[i], ids[j]) << cases[i].why << " / " << cases[j].why;
            }
    EXPECT_EQ(ids[5], ids[7]) << "a refused name falls back to the folder";
    EXPECT_EQ(ApplicationId("", "/home/p/Games/Moor Online/"), ids[5]) << "a trailing separator";
    // With no name, the folder's last component is lowercased and its space becomes a hyphen.
    EXPECT_EQ(ids[5].rfind("brightmoor-moor-online-", 0), 0u) << ids[5];
}

TEST(ApplicationEntryTest, InstalledWithTheWindowClassAndRewrittenOnlyWhenTheLauncherMoved) {
    testing::TempFolder root;
    // The folder does not exist yet, so the install must create it.
    const std::filesystem::path applications = root / "data" / "applications";  // not there yet
    const std::string id = "brightmoor-moor-s-best-game-0badf00d";
    DesktopShortcut shortcut{"/home/p/Moor's \"Best\" Game/Launcher", "Moor's \"Best\" Game",
                             "/home/p/Moor's \"Best\" Game", "Play Brightmoor",
                             "/home/p/.local/share/icons/hicolor/256x256/apps/" + id + ".png"};

    const auto file = InstallApplicationEntry(shortcut, id, applications);
    ASSERT_TRUE(file);
    EXPECT_EQ(*file, applications / (id + ".desktop"));
    // In Exec the path is quoted and each quote in it is escaped with a doubled backslash; Name
    // and Path keep the text as given. StartupWMClass repeats the id.
    EXPECT_EQ(testing::ReadFile(*file),
              "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Moor's \"Best\" Game\n"
              "Comment=Play Brightmoor\n"
              "Exec=\"/home/p/Moor's \\\\\"Best\\\\\" Game/Launcher\"\n"
              "Path=/home/p/Moor's \"Best\" Game\n"
              "Icon=/home/p/.local/share/icons/hicolor/256x256/apps/" +
                  id +
                  ".png\nTerminal=false\n"
                  "StartupWMClass=" +
                  id + "\nCategories=Game;\n");

    // The same text again is left alone (the file keeps its inode); a moved launcher is written aside
    // and renamed in (a new inode), with nothing left beside it.
    const auto inode = [&] {
        // The inode tells an untouched file from one replaced by a rename.
        struct stat status {};
        ::stat(file->c_str(), &status);
        return status.st_ino;
    };
    const auto first = inode();
    ASSERT_TRUE(InstallApplicationEntry(shortcut, id, applications));
    EXPECT_EQ(inode(), first);
    shortcut.target = "/srv/games/Moor/Launcher";
    shortcut.folder = "/srv/games/Moor";
    ASSERT_TRUE(InstallApplicationEntry(shortcut, id, applications));
    EXPECT_NE(inode(), first);
    // A path without spaces or quotes is written into Exec without quotes.
    EXPECT_NE(testing::ReadFile(*file).find("\nExec=/srv/games/Moor/Launcher\nPath=/srv/games/Moor\n"),
              std::string::npos);
    // Only the entry itself is left in the folder, with no temporary file beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(applications),
                            std::filesystem::directory_iterator()),
              1);

    // An id that would leave the applications folder is refused, and so is an empty name.
    EXPECT_FALSE(InstallApplicationEntry(shortcut, "../escape", applications));
    shortcut.name = "";
    EXPECT_FALSE(InstallApplicationEntry(shortcut, id, applications));
}

}  // namespace
}  // namespace brightmoor::platform

int main(int argc, char** argv) {
    // Tests need no display; CTest's discovery runs this too, before any test environment applies.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // QApplication takes out the arguments Qt knows before Google Test reads the rest.
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
