#include "engine/transfer/file_write_callback.h"

#include <bzlib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "engine/worker/downloader_thread.h"
#include "support/fake_window.h"
#include "support/message_capture.h"
#include "support/streams.h"
#include "support/temp_folder.h"

namespace brightmoor::engine {
namespace {

using testing::ServedFile;

class FileWriteCallbackTest : public ::testing::Test {
  protected:
    void SetUp() override {
        worker->localFolder = folder.Path();
        worker->ownExecutableName = "launcher.exe";
        std::filesystem::create_directories(folder / "data");
    }

    // Starts a transfer sequence for `files`, as the downloads hand it over.
    void Begin(const std::vector<ServedFile>& files) {
        list = testing::ListFor(files);
        testing::HandOver(*worker, list);
    }

    bool Feed(std::string_view bytes) {
        return FileWriteCallback(const_cast<char*>(bytes.data()), 1, bytes.size(), worker.get()) ==
               bytes.size();
    }

    bool FeedInChunks(std::string_view body, std::size_t chunk) {
        for (std::size_t at = 0; at < body.size(); at += chunk) {
            if (!Feed(body.substr(at, chunk)))
                return false;
        }
        return true;
    }

    std::string Local(const std::string& relative) const { return testing::ReadFile(folder / relative); }

    std::vector<std::string> StatusTextsShown() const {
        std::vector<std::string> texts;
        for (const std::string& entry : window.log.entries) {
            if (entry.rfind("status.text=", 0) == 0)
                texts.push_back(entry.substr(12));
        }
        return texts;
    }

    testing::TempFolder folder;
    testing::FakeWindow window;
    testing::MessageCapture boxes;
    std::unique_ptr<TDownloaderThread> worker = window.MakeWorker();
    DownloadList list;
};

std::vector<ServedFile> ThreeFiles() {
    return {testing::MakeServedFile("a.txt", "first file\r\n"),
            testing::MakeServedFile("data\\b.bin", testing::NoiseBytes(150'000, 7)),
            testing::MakeServedFile("c.txt", "")};
}

TEST_F(FileWriteCallbackTest, WritesEveryStreamOfABodyWhereverTheChunksEnd) {
    const std::vector<ServedFile> files = ThreeFiles();
    const std::string body = testing::Concatenated(files);
    struct Case {
        const char* name;
        std::vector<std::size_t> chunkEnds;
        bool everyStatusShown;  // the status queued for a stream that ends within one call is overtaken
    };
    const std::size_t first = files[0].compressed.size();
    const std::size_t second = first + files[1].compressed.size();
    const Case cases[] = {
        {"one chunk", {body.size()}, false},
        {"one chunk per stream", {first, second, body.size()}, true},
        {"split inside the second stream's signature", {first + 2, body.size()}, false},
        {"split inside the last stream", {first, second + 5, body.size()}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.log.entries.clear();
        Begin(files);
        std::size_t at = 0;
        for (std::size_t end : c.chunkEnds) {
            ASSERT_TRUE(Feed(std::string_view(body).substr(at, end - at)));
            at = end;
        }
        EXPECT_EQ(Local("a.txt"), files[0].content);
        EXPECT_EQ(Local("data/b.bin"), files[1].content);
        EXPECT_EQ(Local("c.txt"), "");
        EXPECT_TRUE(list[worker->current].IsEndMarker());
        EXPECT_EQ(worker->received, static_cast<std::int64_t>(body.size()));
        EXPECT_EQ(window.totalBar.Position(), static_cast<std::int64_t>(body.size()));
        EXPECT_EQ(window.status.Tag(), -4);
        EXPECT_FALSE(worker->outputFile.IsOpen());
        const std::vector<std::string> shown = StatusTextsShown();
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.front(), "Downloading a.txt");
        EXPECT_EQ(shown.back(), "Downloading c.txt");
        if (c.everyStatusShown) {
            EXPECT_EQ(shown, (std::vector<std::string>{"Downloading a.txt", "Downloading data\\b.bin",
                                                       "Downloading c.txt"}));
        }
    }
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_FALSE(worker->HadDigestMismatch());
    for (const std::string& entry : window.log.entries)
        EXPECT_EQ(entry.rfind("OUTSIDE", 0), std::string::npos) << entry;
}

TEST_F(FileWriteCallbackTest, TinyChunksReportCompressedBytesAgainstTheListedSizes) {
    const std::vector<ServedFile> files = {testing::MakeServedFile("a.txt", std::string(70'000, 'x')),
                                           testing::MakeServedFile("b.txt", "second")};
    Begin(files);
    const std::string body = testing::Concatenated(files);
    ASSERT_TRUE(FeedInChunks(body, 3));
    EXPECT_EQ(Local("a.txt"), files[0].content);
    EXPECT_EQ(Local("b.txt"), "second");
    // Both bars count compressed bytes: the file bar ends at the last object's full length.
    EXPECT_EQ(window.fileBar.Position(), static_cast<std::int64_t>(files[1].compressed.size()));
    EXPECT_EQ(window.fileBar.Max(), static_cast<std::int64_t>(files[1].compressed.size()));
    EXPECT_EQ(window.transfer.Text(), "0 MB of 0 MB (100%)");
    EXPECT_TRUE(window.transfer.Visible());
    EXPECT_TRUE(window.speed.Visible());
    for (const std::string& entry : window.log.entries)
        EXPECT_EQ(entry.rfind("OUTSIDE", 0), std::string::npos) << entry;
}

TEST_F(FileWriteCallbackTest, TheLaunchersOwnImageIsReceivedBesideIt) {
    testing::WriteFile(folder / "launcher.exe", "running image");
    const std::vector<ServedFile> files = {testing::MakeServedFile("launcher.exe", "new image")};
    Begin(files);
    ASSERT_TRUE(Feed(files[0].compressed));
    EXPECT_EQ(Local("launcher.exe"), "running image");
    EXPECT_EQ(Local("launcher.exe.new"), "new image");
}

TEST_F(FileWriteCallbackTest, ADigestMismatchKeepsTheFileGoesOnAndIsRemembered) {
    std::vector<ServedFile> files = {testing::MakeServedFile("a.txt", "as served"),
                                     testing::MakeServedFile("b.txt", "fine")};
    Begin(files);
    list[0].hash = testing::Md5Of("as listed");
    ASSERT_TRUE(Feed(testing::Concatenated(files)));
    EXPECT_EQ(Local("a.txt"), "as served");
    EXPECT_EQ(Local("b.txt"), "fine");
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Hashes mismatch!");
    EXPECT_EQ(boxes.Boxes()[0].caption, "a.txt");
    EXPECT_EQ(boxes.Boxes()[0].icon, platform::MessageIcon::Error);
    EXPECT_TRUE(worker->HadDigestMismatch());
}

TEST_F(FileWriteCallbackTest, EntriesWithNothingToFetchAreSkipped) {
    std::vector<ServedFile> files = {testing::MakeServedFile("a.txt", "one"),
                                     testing::MakeServedFile("current.txt", "not sent"),
                                     testing::MakeServedFile("b.txt", "two")};
    Begin(files);
    list[1].size = 0;
    ASSERT_TRUE(Feed(files[0].compressed + files[2].compressed));
    EXPECT_EQ(Local("b.txt"), "two");
    EXPECT_FALSE(std::filesystem::exists(folder / "current.txt"));
}

TEST_F(FileWriteCallbackTest, TextWhereAStreamIsDueIsKeptAndTheEntryCanBeRetried) {
    const std::vector<ServedFile> files = {testing::MakeServedFile("a.txt", "one"),
                                           testing::MakeServedFile("data\\b.txt", "two")};
    Begin(files);
    // The text arrives in the same chunk as the end of the stream before it.
    EXPECT_FALSE(Feed(files[0].compressed + "Missing data\\b.txt.bz2"));
    EXPECT_EQ(worker->serverReply, "Missing data\\b.txt.bz2");
    EXPECT_EQ(worker->lastDecodeResult, BZ_DATA_ERROR_MAGIC);
    EXPECT_EQ(worker->received, static_cast<std::int64_t>(files[0].compressed.size()));
    EXPECT_EQ(worker->current, 1u);
    EXPECT_EQ(Local("a.txt"), "one");
    EXPECT_TRUE(boxes.Boxes().empty());

    // A new request starting at that entry continues into the same file with a fresh decoder.
    ASSERT_TRUE(Feed(files[1].compressed));
    EXPECT_EQ(Local("data/b.txt"), "two");
    EXPECT_TRUE(list[worker->current].IsEndMarker());
}

TEST_F(FileWriteCallbackTest, TextInsteadOfTheFirstStreamLeavesTheSequenceUnstarted) {
    const std::vector<ServedFile> files = {testing::MakeServedFile("a.txt", "one")};
    Begin(files);
    EXPECT_FALSE(Feed("<html>Not Found</html>"));
    EXPECT_EQ(worker->serverReply, "<html>Not Found</html>");
    EXPECT_EQ(worker->received, 0);
    ASSERT_TRUE(Feed(files[0].compressed));
    EXPECT_EQ(Local("a.txt"), "one");
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(FileWriteCallbackTest, FailuresAbortWithTheirBox) {
    const ServedFile a = testing::MakeServedFile("a.txt", "one");
    const ServedFile noise = testing::MakeServedFile("noise.bin", testing::NoiseBytes(100'000, 9));
    std::string damaged = noise.compressed;
    damaged[damaged.size() / 2] ^= 0x55;
    struct Case {
        const char* name;
        std::vector<ServedFile> files;
        std::string body;
        std::filesystem::path localFolder;  // empty: the test's folder
        std::string textHolds;
        std::string caption;
        platform::MessageIcon icon;
        bool fileLeftOpen;
    };
    const Case cases[] = {
        {"bytes after the last stream",
         {a},
         a.compressed + "trailing",
         {},
         "trailing",
         "BZ_Error: -2",
         platform::MessageIcon::None,
         false},
        {"damaged stream", {noise}, damaged, {}, "", "BZ_Error: -4", platform::MessageIcon::None, false},
        {"first file cannot be created",
         {testing::MakeServedFile("absent\\a.txt", "x")},
         "",
         {},
         "The file is in use by another program.",
         "2",
         platform::MessageIcon::Error,
         false},
        {"later file cannot be created",
         {a, testing::MakeServedFile("absent\\b.txt", "y")},
         "",
         {},
         "absent\\b.txt",
         "2",
         platform::MessageIcon::None,
         false},
        {"disk full",
         {testing::MakeServedFile("full", "z")},
         "",
         "/dev",
         "n = 0, sizeof(buffer) - strm.avail_out = 1",
         "28",
         platform::MessageIcon::Error,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::MessageCapture caseBoxes;
        worker->localFolder = c.localFolder.empty() ? folder.Path() : c.localFolder;
        Begin(c.files);
        const std::string body = c.body.empty() ? testing::Concatenated(c.files) : c.body;
        EXPECT_FALSE(Feed(body));
        const std::vector<testing::ShownBox> shown = caseBoxes.Boxes();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_NE(shown[0].text.find(c.textHolds), std::string::npos) << shown[0].text;
        EXPECT_EQ(shown[0].caption, c.caption);
        EXPECT_EQ(shown[0].icon, c.icon);
        EXPECT_EQ(worker->outputFile.IsOpen(), c.fileLeftOpen);
        worker->outputFile.Close();
    }
}

}  // namespace
}  // namespace brightmoor::engine
