#include "engine/check/local_check.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>

#include "engine/check/check_decision.h"
#include "engine/check/checker_thread.h"
#include "engine/check/md5_lanes.h"
#include "engine/update_list/saturating_add.h"
#include "support/fake_window.h"
#include "support/message_capture.h"
#include "support/streams.h"
#include "support/temp_folder.h"

namespace brightmoor::engine {
namespace {

namespace fs = std::filesystem;
using Log = std::vector<std::string>;

std::uint64_t Stamp(double value) {
    return std::bit_cast<std::uint64_t>(value);
}

File Entry(std::string path, std::string_view content, std::int64_t size = 100, bool critical = false,
           bool once = false, std::uint64_t timestamp = 0) {
    return File(critical, once, std::move(path), DigestToHex(testing::Md5Of(content)), size, timestamp);
}

std::vector<std::string> Paths(const DownloadList& list) {
    std::vector<std::string> paths;
    for (const File& entry : list)
        paths.push_back(entry.path);
    return paths;
}

TEST(CheckDecision, FollowsTheTableOfExistenceKindAndMode) {
    const double stored = 1000.0;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        bool exists, once, critical, quick;
        double listStamp, storedStamp;
        CheckAction expected;
    };
    const Case cases[] = {
        {"missing", false, false, false, true, 1.0, stored, CheckAction::Download},
        {"missing once", false, true, false, false, 1.0, stored, CheckAction::Download},
        {"missing critical", false, false, true, false, 1.0, stored, CheckAction::Download},
        {"once, even in full mode", true, true, false, false, 1.0, stored, CheckAction::Keep},
        {"once beats critical", true, true, true, false, 1.0, stored, CheckAction::Keep},
        {"critical in quick mode", true, false, true, true, 1.0, stored, CheckAction::CompareDigest},
        {"full mode", true, false, false, false, 1.0, stored, CheckAction::CompareDigest},
        {"quick, older", true, false, false, true, 999.0, stored, CheckAction::Keep},
        {"quick, equal", true, false, false, true, stored, stored, CheckAction::Keep},
        {"quick, one ulp newer", true, false, false, true, std::nextafter(stored, 2 * stored), stored,
         CheckAction::Download},
        {"quick, list stamp NaN", true, false, false, true, nan, stored, CheckAction::Download},
        {"quick, stored stamp NaN", true, false, false, true, 1.0, nan, CheckAction::Download},
        {"quick, -0 against 0", true, false, false, true, -0.0, 0.0, CheckAction::Keep},
    };
    for (const Case& c : cases) {
        File entry(c.critical, c.once, "a.pak", std::string(32, '0'), 10, Stamp(c.listStamp));
        EXPECT_EQ(CheckDecision(entry, c.exists, c.quick, c.storedStamp), c.expected) << c.name;
    }
}

TEST(SaturatingAdd, StopsAtTheLimitsInsteadOfWrapping) {
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
    struct Case {
        std::int64_t a, b, sum;
    };
    for (const Case& c : {Case{2, 3, 5}, Case{max, 1, max}, Case{max, max, max}, Case{max - 1, 1, max},
                          Case{min, -1, min}, Case{max, min, -1}, Case{-5, 3, -2}})
        EXPECT_EQ(SaturatingAdd(c.a, c.b), c.sum) << c.a << " + " << c.b;
}

TEST(MoveCriticalFirst, KeepsTheCriticalEntriesInTheirOrder) {
    auto make = [](std::string kinds) {
        DownloadList list;
        for (std::size_t i = 0; i < kinds.size(); ++i)
            list.push_back(File(kinds[i] == 'c', false, kinds.substr(i, 1) + std::to_string(i),
                                std::string(32, '0'), 1, 0));
        return list;
    };
    struct Case {
        const char* kinds;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"", {}},
        {"ccc", {"c0", "c1", "c2"}},
        {"nnn", {"n0", "n1", "n2"}},
        {"ncnccn", {"c1", "c3", "c4", "n0", "n2", "n5"}},
        {"cnc", {"c0", "c2", "n1"}},
    };
    for (const Case& c : cases) {
        DownloadList list = make(c.kinds);
        MoveCriticalFirst(list);
        auto paths = Paths(list);
        // Only the critical prefix has a fixed order; the rest is the same entries.
        ASSERT_EQ(paths.size(), c.expected.size()) << c.kinds;
        const auto critical = std::count(c.kinds, c.kinds + std::strlen(c.kinds), 'c');
        EXPECT_TRUE(std::equal(paths.begin(), paths.begin() + critical, c.expected.begin())) << c.kinds;
        std::sort(paths.begin() + critical, paths.end());
        EXPECT_EQ(paths, c.expected) << c.kinds;
    }
}

// The RFC 1321 test suite, each message in its own lane and fed block by block alongside the others, so
// lanes of different lengths share every step.
TEST(Md5Lanes, GivesEachLaneTheDigestOfItsOwnStream) {
    if (!Md5Lanes::Supported())
        GTEST_SKIP() << "no AVX2 on this processor";
    const std::string digits = "1234567890";
    std::string eighty;
    for (int i = 0; i < 8; ++i)
        eighty += digits;
    const std::string messages[Md5Lanes::kLanes] = {
        "",
        "a",
        "abc",
        "message digest",
        "abcdefghijklmnopqrstuvwxyz",
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
        eighty,
        std::string(55, 'x') + std::string(64, 'y'),  // the padding needs a second block
    };
    const char* expected[Md5Lanes::kLanes] = {
        "d41d8cd98f00b204e9800998ecf8427e", "0cc175b9c0f1b6a831c399e269772661",
        "900150983cd24fb0d6963f7d28e17f72", "f96b697d7cb7938d525a2f31aaf161d0",
        "c3fcd3d76192e4007dfb496cca67e13b", "d174ab98d277d9f5a5611c2c9f419d9f",
        "57edf4a22be3c955ac49da2e2107b67a", nullptr,
    };
    // Every message padded into whole blocks, then fed one block per step; a lane whose stream has ended
    // goes on being fed zeros, and its state taken at its end is what counts.
    std::vector<std::string> padded;
    for (const std::string& message : messages) {
        const std::size_t whole = message.size() / 64 * 64;
        std::string stream = message.substr(0, whole);
        std::uint8_t tail[128];
        const std::size_t size =
            Md5Lanes::Finish(reinterpret_cast<const std::uint8_t*>(message.data()) + whole,
                             message.size() - whole, message.size(), tail);
        stream.append(reinterpret_cast<const char*>(tail), size);
        padded.push_back(stream);
    }
    Md5Lanes lanes;
    for (int lane = 0; lane < Md5Lanes::kLanes; ++lane)
        lanes.Reset(lane);
    const std::string zeros(64, '\0');
    Md5Digest digests[Md5Lanes::kLanes];
    for (std::size_t offset = 0;; offset += 64) {
        bool any = false;
        const std::uint8_t* data[Md5Lanes::kLanes];
        for (int lane = 0; lane < Md5Lanes::kLanes; ++lane) {
            const bool has = offset < padded[lane].size();
            any = any || has;
            data[lane] =
                reinterpret_cast<const std::uint8_t*>(has ? padded[lane].data() + offset : zeros.data());
        }
        if (!any)
            break;
        lanes.Process(data, 1);
        for (int lane = 0; lane < Md5Lanes::kLanes; ++lane) {
            if (offset + 64 == padded[lane].size())
                digests[lane] = lanes.Digest(lane);
        }
    }
    for (int lane = 0; lane < Md5Lanes::kLanes; ++lane) {
        const std::string want =
            expected[lane] ? expected[lane] : DigestToHex(testing::Md5Of(messages[lane]));
        EXPECT_EQ(DigestToHex(digests[lane]), want) << "lane " << lane;
    }
}

// The window thread is one thread: calls from several checkers reach the controls one at a time.
class SerialWindowThread final : public platform::WindowThread {
  public:
    explicit SerialWindowThread(platform::WindowThread& inner) : inner_(inner) {}
    bool Synchronize(const std::function<void()>& call, std::stop_token stop = {}) override {
        std::lock_guard lock(mutex_);
        if (onCall)
            onCall();
        return inner_.Synchronize(call, stop);
    }
    void Queue(std::function<void()> call) override { Synchronize(call); }

    std::function<void()> onCall;  // runs before each call, on the caller's thread

  private:
    std::recursive_mutex mutex_;
    platform::WindowThread& inner_;
};

struct CheckFixture {
    testing::TempFolder game{"brightmoor-check"};
    testing::FakeWindow window;
    SerialWindowThread windowThread{window.windowThread};
    std::unique_ptr<TDownloaderThread> worker = std::make_unique<TDownloaderThread>(
        true, window.Settings(), window.taskbar, window.lastAppliedStamp, windowThread);

    CheckFixture() { worker->Configuration().localFolder = game.Path(); }
    void Write(const std::string& listPath, const std::string& content) {
        const fs::path path = LocalPath(game.Path(), listPath);
        fs::create_directories(path.parent_path());
        testing::WriteFile(path, content);
    }
};

TEST(CheckLocalFiles, AnEmptyListStaysEmptyWithoutEndMarker) {
    CheckFixture f;
    f.worker->Session().total = 77;
    DownloadList list;
    CheckLocalFiles(f.worker->Context(), list, false, 0.0, 1);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(f.worker->Session().total, 0);
    EXPECT_EQ(f.window.status.Tag(), message::kCheckingFiles);
    EXPECT_EQ(f.window.log.entries,
              (Log{"total.position=0", "taskbar.value=0/100", "total.max=0",
                   "status.text=Checking files, please wait...", "total.position=0", "status.text="}));
}

// One checker walks the list in order, so the exact sequence of window calls can be read off: the status
// first, one queued position per entry taken, the same position again before each digest, the end
// marker's position last, the taskbar untouched by the checkers, and the status cleared.
TEST(CheckLocalFiles, ShowsEachEntryOnTheTotalBarAndDigestedOnesTwice) {
    CheckFixture f;
    f.Write("a.pak", "alpha");
    f.Write("c.pak", "gamma");
    DownloadList list{Entry("a.pak", "alpha"), Entry("b.pak", "beta"), Entry("c.pak", "changed")};
    CheckLocalFiles(f.worker->Context(), list, false, 0.0, 1);

    EXPECT_EQ(Paths(list), (std::vector<std::string>{"b.pak", "c.pak", ""}));
    EXPECT_EQ(f.worker->Session().total, 200);
    EXPECT_EQ(f.window.status.Tag(), message::kCheckingFiles);
    EXPECT_EQ(f.window.log.entries, (Log{"total.position=0", "taskbar.value=0/100", "total.max=3",
                                         "status.text=Checking files, please wait...", "total.position=0",
                                         "total.position=0", "total.position=1", "total.position=2",
                                         "total.position=2", "total.position=3", "status.text="}));
}

// Every rule of the table against real files, with one checker and with many: the result is the same.

TEST(CheckLocalFiles, FullModeKeepsOnlyFilesWhoseDigestIsTheListedOne) {
    for (auto [mode, checkers] :
         {std::pair{DigestMode::SideBySide, 1u}, std::pair{DigestMode::SideBySide, 2u},
          std::pair{DigestMode::SideBySide, 7u}, std::pair{DigestMode::OneAtATime, 1u},
          std::pair{DigestMode::OneAtATime, 3u}}) {
        SCOPED_TRACE(::testing::Message()
                     << checkers << (mode == DigestMode::SideBySide ? " side by side" : ""));
        CheckFixture f;
        f.worker->Configuration().digestMode = mode;
        testing::MessageCapture boxes;
        f.Write("same.pak", "same");
        f.Write("data\\maps\\nested.bin", "nested");  // "\" in the list, folders on disk
        f.Write("changed.pak", "new content");
        f.Write("shorter.pak", "listed size differs");
        f.Write("once.cfg", "the player's own settings");
        f.Write("crit.dll", "critical");
        fs::create_directories(f.game / "folder.pak");
        fs::create_symlink(f.game / "same.pak", f.game / "link.pak");
        fs::create_symlink(f.game / "nowhere", f.game / "dangling.pak");
        DownloadList list{
            Entry("same.pak", "same"),
            Entry("changed.pak", "old content", 11),
            Entry("data\\maps\\nested.bin", "nested"),
            Entry("missing.pak", "missing", 7),
            Entry("shorter.pak", "listed size differs", 999'999),  // the local size never counts
            Entry("zero.pak", "never fetched", 0),                 // size 0: dropped, file or not
            Entry("once.cfg", "defaults", 5, false, true),
            Entry("once-missing.cfg", "defaults", 13, false, true),
            Entry("folder.pak", "a folder where a file is listed", 17),
            Entry("link.pak", "same"),
            Entry("dangling.pak", "x", 19),
            Entry("crit.dll", "critical", 3, true),
            Entry("crit-changed.dll", "critical", 23, true),
        };
        f.Write("crit-changed.dll", "patched");
        CheckLocalFiles(f.worker->Context(), list, false, 0.0, checkers);

        // Critical entries moved to the front, the rest in the order the pass left them.
        EXPECT_EQ(Paths(list),
                  (std::vector<std::string>{"crit-changed.dll", "missing.pak", "once-missing.cfg",
                                            "folder.pak", "dangling.pak", "changed.pak", ""}));
        EXPECT_EQ(f.worker->Session().total, 23 + 7 + 11 + 13 + 17 + 19);
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text, (f.game / "folder.pak").string());
        EXPECT_EQ(boxes.Boxes()[0].caption, "21");

        // Every bar change came through the window thread, the checkers left the taskbar alone, and the
        // bar ends on the end marker's position, whatever order the checkers finished in.
        const Log& log = f.window.log.entries;
        EXPECT_EQ(std::count_if(log.begin(), log.end(), [](auto& e) { return e.starts_with("OUTSIDE"); }), 0);
        EXPECT_EQ(std::count_if(log.begin(), log.end(), [](auto& e) { return e.starts_with("taskbar"); }), 1);
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(log[log.size() - 2], "total.position=13");
        EXPECT_EQ(log.back(), "status.text=");
    }
}

// Files of lengths around the block, padding and read boundaries, more of them than there are lanes, every
// other one changed: both digest modes keep exactly the unchanged ones.
TEST(CheckLocalFiles, DigestsSideBySideAsOneAtATime) {
    CheckFixture f;
    DownloadList list;
    std::vector<std::string> changed;
    std::size_t n = 0;
    for (std::size_t length : {0,   1,   55,  56,   57,    63,     64,     65,     119,    120,
                               127, 128, 129, 4095, 65536, 262143, 262144, 262145, 262208, 700001}) {
        for (bool change : {false, true}) {
            const std::string name = "len" + std::to_string(length) + (change ? "-changed" : "");
            const std::string content = testing::NoiseBytes(length, static_cast<unsigned>(++n));
            f.Write(name, content);
            std::string listed = content;
            if (change)
                listed += "!";
            list.push_back(Entry(name, listed, static_cast<std::int64_t>(length) + 1));
            if (change)
                changed.push_back(name);
        }
    }
    changed.push_back("");
    for (DigestMode mode : {DigestMode::SideBySide, DigestMode::OneAtATime}) {
        f.worker->Configuration().digestMode = mode;
        DownloadList checked = list;
        CheckLocalFiles(f.worker->Context(), checked, false, 0.0, 2);
        auto paths = Paths(checked);
        std::sort(paths.begin(), paths.end() - 1);
        std::sort(changed.begin(), changed.end() - 1);
        EXPECT_EQ(paths, changed) << (mode == DigestMode::SideBySide ? "side by side" : "one at a time");
    }
}

TEST(CheckLocalFiles, QuickModeComparesStampsButCriticalFilesByDigest) {
    const double stored = 5000.0;
    const double newer = std::nextafter(stored, 1e9);
    for (unsigned checkers : {1u, 3u}) {
        SCOPED_TRACE(checkers);
        CheckFixture f;
        for (const char* name : {"equal.pak", "older.pak", "ulp.pak", "nan.pak", "crit.dll", "crit-old.dll"})
            f.Write(name, "local");
        DownloadList list{
            Entry("equal.pak", "other content", 1, false, false, Stamp(stored)),  // content is not read
            Entry("older.pak", "other", 2, false, false, Stamp(1.0)),
            Entry("ulp.pak", "local", 4, false, false, Stamp(newer)),
            Entry("nan.pak", "local", 8, false, false, Stamp(std::numeric_limits<double>::quiet_NaN())),
            Entry("missing.pak", "local", 16, false, false, Stamp(1.0)),
            Entry("crit.dll", "local", 32, true, false, Stamp(newer)),
            Entry("crit-old.dll", "patched", 64, true, false, Stamp(1.0)),
        };
        CheckLocalFiles(f.worker->Context(), list, true, stored, checkers);

        auto paths = Paths(list);
        ASSERT_FALSE(paths.empty());
        EXPECT_EQ(paths.front(), "crit-old.dll");
        std::sort(paths.begin() + 1, paths.end());
        EXPECT_EQ(paths, (std::vector<std::string>{"crit-old.dll", "", "missing.pak", "nan.pak", "ulp.pak"}));
        EXPECT_EQ(f.worker->Session().total, 64 + 16 + 8 + 4);
    }
}

TEST(CheckLocalFiles, HostileSizesSaturateTheTotal) {
    CheckFixture f;
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    DownloadList list{Entry("a", "a", max), Entry("b", "b", max), Entry("c", "c", 1)};
    CheckLocalFiles(f.worker->Context(), list, false, 0.0, 2);
    EXPECT_EQ(list.size(), 4u);
    EXPECT_EQ(f.worker->Session().total, max);
}

// Root opens any file through CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH, so a file without permissions
// would open for it. Capabilities belong to a thread and pass to the threads it starts: the test thread
// lays these two down while the check it starts runs, and file modes then hold for root as for anyone.
class WithoutPermissionOverride {
  public:
    WithoutPermissionOverride() {
        if (::syscall(SYS_capget, &header_, saved_) != 0)
            return;
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        lowered_ = ::syscall(SYS_capset, &header_, lowered) == 0;
    }
    ~WithoutPermissionOverride() {
        if (lowered_)
            ::syscall(SYS_capset, &header_, saved_);
    }
    WithoutPermissionOverride(const WithoutPermissionOverride&) = delete;
    WithoutPermissionOverride& operator=(const WithoutPermissionOverride&) = delete;

  private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2] = {};
    bool lowered_ = false;
};

TEST(CheckLocalFiles, AFileThatCannotBeOpenedIsDownloaded) {
    CheckFixture f;
    testing::MessageCapture boxes;
    f.Write("locked.pak", "locked");
    fs::permissions(f.game / "locked.pak", fs::perms::none);
    DownloadList list{Entry("locked.pak", "locked", 9)};
    {
        WithoutPermissionOverride asOwner;
        CheckLocalFiles(f.worker->Context(), list, false, 0.0);
    }
    fs::permissions(f.game / "locked.pak", fs::perms::owner_all);
    EXPECT_EQ(Paths(list), (std::vector<std::string>{"locked.pak", ""}));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].caption, "13");
}

// A window deleting the worker mid-check waits for it; the checkers must stop rather than digest the rest.
TEST(CheckLocalFiles, ATerminateRequestStopsTheCheckers) {
    CheckFixture f;
    DownloadList list;
    for (int i = 0; i < 200; ++i) {
        f.Write("f" + std::to_string(i), "content");
        list.push_back(Entry("f" + std::to_string(i), "content"));
    }
    const DownloadList original = list;

    f.worker->Terminate();
    CheckLocalFiles(f.worker->Context(), list, false, 0.0);
    EXPECT_EQ(Paths(list), Paths(original));
    EXPECT_TRUE(f.window.log.entries.empty());

    CheckFixture g;
    for (int i = 0; i < 200; ++i)
        g.Write("f" + std::to_string(i), "content");
    list = original;
    g.worker->Session().total = 5;
    int calls = 0;
    g.windowThread.onCall = [&] {
        if (++calls == 2)  // the first bar update of the first entry taken
            g.worker->Terminate();
    };
    CheckLocalFiles(g.worker->Context(), list, false, 0.0, 4);
    EXPECT_EQ(list.size(), original.size());  // no end marker: the list is not to be downloaded
    EXPECT_EQ(g.worker->Session().total, 5);
    // The checker holding the first entry gives up its digest (the dropped wait is the third call), and
    // no checker takes another entry.
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(std::count_if(list.begin(), list.end(), [](const File& e) { return e.size == 0; }), 0);
    EXPECT_NE(g.window.log.entries.back(), "status.text=");
}

}  // namespace
}  // namespace brightmoor::engine
