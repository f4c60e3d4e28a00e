/*
 * Tests the write callback that receives a transfer's bytes, decodes the bzip2 streams they carry
 * one list entry after another, and writes each entry into the worker's local folder. A fixture
 * gives every test a temporary folder, a fake window whose log, bars and status the tests read, a
 * message-box capture, and a worker made by that window. Begin hands a download list to the
 * worker. Feed then passes bytes to the callback, and Reply wraps a run of Feed calls in the
 * sequence's BeginReply and EndReply. The tests vary chunk boundaries, listed digests, lengths and
 * sizes, server text, and file system failures, then check the files on disk, the boxes and the
 * sequence's state.
 */
#include "engine/http/file_write_callback.h"

#include <bzlib.h>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>

#include "engine/transfer/sha256_context.h"
#include "engine/worker/downloader_thread.h"
#include "support/fake_window.h"
#include "support/message_capture.h"
#include "support/streams.h"
#include "support/temp_folder.h"

namespace brightmoor::engine {
namespace {

using testing::ServedFile;

// Members are initialised in declaration order, so worker is made only after window exists, and
// every test starts with an empty folder and no captured boxes.
class FileWriteCallbackTest : public ::testing::Test {
  protected:
    // The own executable is named launcher.exe because one test expects that entry to be written
    // beside the running image.
    void SetUp() override {
        worker->Configuration().localFolder = folder.Path();
        worker->Configuration().ownExecutableName = "launcher.exe";
        // Entries such as data\b.bin need this folder to exist, and the folder tests count it in
        // their listings.
        std::filesystem::create_directories(folder / "data");
    }

    // Starts a transfer sequence for `files`, as the downloads hand it over.
    void Begin(const std::vector<ServedFile>& files) {
        // The list is kept as a member because tests change its entries after the hand-over and
        // expect the change to count for the bytes fed next.
        list = testing::ListFor(files);
        testing::HandOver(*worker, list);
    }

    // The bytes go in as count elements of size 1, with the worker's session as the user pointer.
    // A chunk counts as accepted only when the callback returns the whole count, and any other
    // return means it was refused. The cast is needed only because the callback's parameter is
    // non-const.
    bool Feed(std::string_view bytes) {
        return FileWriteCallback(const_cast<char*>(bytes.data()), 1, bytes.size(), &worker->Session()) ==
               bytes.size();
    }

    // One whole reply of the sequence, as a transfer delivers it in chunks of `chunk` bytes.
    ReplyOutcome Reply(std::string_view body, std::size_t chunk = SIZE_MAX) {
        // Feeding stops at the first refused chunk, the way a transfer ends once its callback
        // refuses. EndReply learns whether every chunk was taken.
        worker->Sequence().BeginReply();
        bool taken = true;
        // With the default chunk of SIZE_MAX, substr takes the whole body and at wraps to
        // SIZE_MAX, so the loop runs once. An empty body is never fed and counts as taken.
        for (std::size_t at = 0; taken && at < body.size(); at += chunk)
            taken = Feed(body.substr(at, chunk));
        return worker->Sequence().EndReply(taken);
    }

    // Unlike Reply, this feeds outside BeginReply and EndReply and returns false at the first
    // refused chunk.
    bool FeedInChunks(std::string_view body, std::size_t chunk) {
        for (std::size_t at = 0; at < body.size(); at += chunk) {
            if (!Feed(body.substr(at, chunk)))
                return false;
        }
        return true;
    }

    // The relative path uses '/', while list entries name the same files with '\'.
    std::string Local(const std::string& relative) const { return testing::ReadFile(folder / relative); }

    std::vector<std::string> StatusTextsShown() const {
        std::vector<std::string> texts;
        for (const std::string& entry : window.log.entries) {
            // rfind at position 0 is a prefix test. The prefix "status.text=" is 12 characters
            // long, so substr(12) keeps only the shown text.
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

// The three files cover a short text with CRLF, 150,000 noise bytes under a backslash path in
// data, and an empty file whose stream still has to be consumed.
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
    // These are the body offsets where the first and second streams end, used to place chunk ends
    // on or inside stream boundaries.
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
        // The log is cleared per case so that StatusTextsShown sees only this case's status texts.
        window.log.entries.clear();
        Begin(files);
        std::size_t at = 0;
        // Each chunk runs from the previous end to this one. For example, {first + 2, body.size()}
        // leaves the first two bytes of the second stream at the end of the first call.
        for (std::size_t end : c.chunkEnds) {
            ASSERT_TRUE(Feed(std::string_view(body).substr(at, end - at)));
            at = end;
        }
        EXPECT_EQ(Local("a.txt"), files[0].content);
        EXPECT_EQ(Local("data/b.bin"), files[1].content);
        EXPECT_EQ(Local("c.txt"), "");
        EXPECT_TRUE(worker->Sequence().AllEntriesReceived());
        // Received, the total bar and the body length all agree, so progress is counted in
        // compressed bytes, whatever the chunking.
        EXPECT_EQ(worker->Sequence().Received(), static_cast<std::int64_t>(body.size()));
        EXPECT_EQ(window.totalBar.Position(), static_cast<std::int64_t>(body.size()));
        EXPECT_EQ(window.status.Tag(), -4);
        // No entry stays open once the last stream has ended, even when that stream holds no
        // content.
        EXPECT_FALSE(worker->Sequence().EntryOpen());
        const std::vector<std::string> shown = StatusTextsShown();
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.front(), "Downloading a.txt");
        EXPECT_EQ(shown.back(), "Downloading c.txt");
        if (c.everyStatusShown) {
            EXPECT_EQ(shown, (std::vector<std::string>{"Downloading a.txt", "Downloading data\\b.bin",
                                                       "Downloading c.txt"}));
        }
    }
    // These checks cover every case at once: no box was shown and no log entry starting with
    // OUTSIDE was written.
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_FALSE(worker->Sequence().HadDigestMismatch());
    for (const std::string& entry : window.log.entries)
        EXPECT_EQ(entry.rfind("OUTSIDE", 0), std::string::npos) << entry;
}

// 70,000 repeated bytes compress to a short stream. Feeding it three bytes at a time splits
// signatures, headers and stream ends across calls.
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
    // Both listed streams together are far below one MB, so both sides of the text read 0 while
    // the percentage reaches 100.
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

// The first two entries get listed MD5s of other content, while b.txt keeps a matching one, so a
// mismatch must not stop the reply.
TEST_F(FileWriteCallbackTest, ADigestMismatchKeepsTheOldFileGoesOnAndIsRemembered) {
    testing::WriteFile(folder / "a.txt", "old content");
    std::vector<ServedFile> files = {testing::MakeServedFile("a.txt", "as served"),
                                     testing::MakeServedFile("new.txt", "as served too"),
                                     testing::MakeServedFile("b.txt", "fine")};
    Begin(files);
    list[0].hash = testing::Md5Of("as listed");
    list[1].hash = testing::Md5Of("as listed too");
    ASSERT_TRUE(Feed(testing::Concatenated(files)));
    // The received bytes are dropped: the old file stays, an absent one stays absent.
    EXPECT_EQ(Local("a.txt"), "old content");
    EXPECT_FALSE(std::filesystem::exists(folder / "new.txt"));
    EXPECT_EQ(Local("b.txt"), "fine");
    // One box is shown per mismatching entry, two here, and the first names a.txt in its caption.
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Hashes mismatch!");
    EXPECT_EQ(boxes.Boxes()[0].caption, "a.txt");
    EXPECT_EQ(boxes.Boxes()[0].icon, platform::MessageIcon::Error);
    EXPECT_TRUE(worker->Sequence().HadDigestMismatch());
    EXPECT_TRUE(worker->Sequence().AllEntriesReceived());
    // The listing shows that no staged or partial file is left over, and that new.txt was never
    // created.
    EXPECT_EQ(testing::FilesIn(folder.Path()), (std::vector<std::string>{"a.txt", "b.txt", "data"}));
}

TEST_F(FileWriteCallbackTest, AFileIsTakenOnlyWithTheListedSha256AndLength) {
    const std::string served = "as served";
    // Each case starts from a correct SHA-256 and length for a.txt, then its lambda changes one of
    // them before the bytes are fed.
    struct Case {
        const char* name;
        std::function<void(File&)> list;
        bool taken;
        bool stopsReply;  // decoding ran past the listed length: nothing more of the reply is decoded
    };
    const Case cases[] = {
        {"sha256 and length as served", [&](File&) {}, true, false},
        {"no sha256 or length listed", [](File& e) { e.hasSha256 = false, e.length = -1; }, true, false},
        // No other content with the same MD5 is at hand; a wrong SHA-256 beside the right MD5 stands for it.
        {"sha256 of other content, MD5 right", [](File& e) { e.sha256 = Sha256Of("other"); }, false, false},
        {"length one above the content", [&](File& e) { ++e.length; }, false, false},
        {"length one below the content", [&](File& e) { --e.length; }, false, true},
        {"length 0", [&](File& e) { e.length = 0; }, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::WriteFile(folder / "a.txt", "old content");
        // b.txt is removed first so its presence afterwards shows whether the reply went on past
        // a.txt.
        std::filesystem::remove(folder / "b.txt");
        const std::vector<ServedFile> files = {testing::MakeServedFile("a.txt", served),
                                               testing::MakeServedFile("b.txt", "fine")};
        // The fixture's capture collects boxes across all cases, so only the boxes added by this
        // case are counted.
        const std::size_t boxesBefore = boxes.Boxes().size();
        Begin(files);
        list[0].hasSha256 = true;
        list[0].sha256 = Sha256Of(served);
        list[0].length = static_cast<std::int64_t>(served.size());
        // The case's change is applied after the valid values are set, so it is the only
        // difference from a correct entry.
        c.list(list[0]);
        EXPECT_EQ(Feed(testing::Concatenated(files)), !c.stopsReply);
        EXPECT_EQ(Local("a.txt"), c.taken ? served : "old content");
        EXPECT_EQ(std::filesystem::exists(folder / "b.txt"), !c.stopsReply);
        EXPECT_EQ(worker->Sequence().HadDigestMismatch(), !c.taken);
        EXPECT_EQ(worker->Sequence().StoppedOverLength(), c.stopsReply);
        const auto shown = boxes.Boxes();
        ASSERT_EQ(shown.size() - boxesBefore, c.taken ? 0u : 1u);
        if (!c.taken) {
            EXPECT_EQ(shown.back().text + " " + shown.back().caption, "Hashes mismatch! a.txt");
        }
        // No staged bytes stay behind.
        worker->Sequence().Abandon();
        EXPECT_EQ(testing::FilesIn(folder.Path()),
                  c.stopsReply ? (std::vector<std::string>{"a.txt", "data"})
                               : (std::vector<std::string>{"a.txt", "b.txt", "data"}));
    }
}

// The file is decoded chunk by chunk, and the staged file must never grow past the listed length,
// with either decoder.
TEST_F(FileWriteCallbackTest, ABombIsStoppedAtItsListedLengthOnDisk) {
    // 40 MB of zeros compress to a few hundred bytes: what a hostile object would send.
    const std::string zeros(40'000'000, '\0');
    const ServedFile bomb = testing::MakeServedFile("bomb.bin", zeros);
    constexpr std::int64_t kListedLength = 300'000;
    struct Case {
        const char* name;
        std::int64_t listedSize;  // the compressed size decides between the inline and the pool decoder
    };
    // 1 << 40 is 1,099,511,627,776 bytes, a listed size large enough to select the pool decoder,
    // while 1000 keeps decoding inline.
    for (const Case& c : {Case{"decoded inline", 1000}, Case{"decoded on the pool", std::int64_t{1} << 40}}) {
        SCOPED_TRACE(c.name);
        Begin({bomb});
        list[0].size = c.listedSize;
        list[0].length = kListedLength;
        // This is where the entry's bytes are written before it is accepted, checked after every
        // chunk.
        const std::filesystem::path staged = StagedPathFor(folder / "bomb.bin");
        bool taken = true;
        for (std::size_t at = 0; taken && at < bomb.compressed.size(); at += 16) {
            taken = Feed(std::string_view(bomb.compressed).substr(at, 16));
            std::error_code error;
            // The error_code overload is used because the staged file may not exist yet, or may
            // already be removed, between chunks.
            const auto onDisk = std::filesystem::file_size(staged, error);
            if (!error) {
                ASSERT_LE(onDisk, static_cast<std::uintmax_t>(kListedLength));
            }
        }
        // The bomb must be refused before its last compressed byte, and both the target and the
        // staged file must be gone afterwards.
        EXPECT_FALSE(taken);
        EXPECT_TRUE(worker->Sequence().StoppedOverLength());
        EXPECT_FALSE(std::filesystem::exists(folder / "bomb.bin"));
        EXPECT_FALSE(std::filesystem::exists(staged));
    }
}

// An entry listed with size 0 has no stream in the body, so the next stream must be written to
// b.txt.
TEST_F(FileWriteCallbackTest, EntriesWithNothingToFetchAreSkipped) {
    std::vector<ServedFile> files = {testing::MakeServedFile("a.txt", "one"),
                                     testing::MakeServedFile("current.txt", "not sent"),
                                     testing::MakeServedFile("b.txt", "two")};
    Begin(files);
    // Only the middle entry is marked as having nothing to fetch. The body below leaves out its
    // stream.
    list[1].size = 0;
    ASSERT_TRUE(Feed(files[0].compressed + files[2].compressed));
    EXPECT_EQ(Local("b.txt"), "two");
    EXPECT_FALSE(std::filesystem::exists(folder / "current.txt"));
}

TEST_F(FileWriteCallbackTest, TextWhereAStreamIsDueIsReadWholeAndTheEntryCanBeRetried) {
    const std::vector<ServedFile> files = {testing::MakeServedFile("a.txt", "one"),
                                           testing::MakeServedFile("data\\b.txt", "two")};
    testing::WriteFile(folder / "data/b.txt", "old two");
    // Server text follows the first stream where the second stream's signature is due.
    const std::string missing = "Missing data\\b.txt.bz2";
    struct Case {
        const char* name;
        std::size_t chunk;
    };
    // The text may arrive with the end of the stream before it, or spread over many chunks.
    for (const Case& c : {Case{"one chunk", SIZE_MAX}, Case{"1-byte chunks", 1}, Case{"7-byte chunks", 7}}) {
        SCOPED_TRACE(c.name);
        Begin(files);
        EXPECT_EQ(Reply(files[0].compressed + missing, c.chunk), ReplyOutcome::NotBzip2);
        EXPECT_EQ(worker->Sequence().ServerReply(), missing);
        // BZ_DATA_ERROR_MAGIC is the bzip2 result for input that lacks a stream signature.
        EXPECT_EQ(worker->Sequence().LastDecodeResult(), BZ_DATA_ERROR_MAGIC);
        // Received counts only the first stream's bytes, not the text, and Current still points at
        // the entry the text replaced.
        EXPECT_EQ(worker->Sequence().Received(), static_cast<std::int64_t>(files[0].compressed.size()));
        EXPECT_EQ(worker->Sequence().Current(), 1u);
        EXPECT_EQ(Local("a.txt"), "one");
        EXPECT_EQ(Local("data/b.txt"), "old two");
        EXPECT_TRUE(boxes.Boxes().empty());

        // A new request starting at that entry starts it afresh.
        EXPECT_EQ(Reply(files[1].compressed), ReplyOutcome::Complete);
        EXPECT_EQ(Local("data/b.txt"), "two");
        EXPECT_TRUE(worker->Sequence().AllEntriesReceived());
        // The old content is restored so the next case again checks that a failed reply leaves it
        // in place.
        testing::WriteFile(folder / "data/b.txt", "old two");
    }
}

TEST_F(FileWriteCallbackTest, AReplyTextIsKeptUpToItsLimitAndThenStopsTheTransfer) {
    const std::vector<ServedFile> files = {testing::MakeServedFile("a.txt", "one")};
    Begin(files);
    // The page is 10,013 bytes long. The first 3,000 are accepted, and the rest are refused once
    // the kept text reaches its limit.
    const std::string page = "<html>" + std::string(10'000, 'x') + "</html>";
    worker->Sequence().BeginReply();
    EXPECT_TRUE(Feed(page.substr(0, 3000)));
    EXPECT_FALSE(Feed(page.substr(3000)));
    EXPECT_EQ(worker->Sequence().EndReply(false), ReplyOutcome::NotBzip2);
    // Only the first kReplyTextLimit bytes of the page are kept as the server reply.
    EXPECT_EQ(worker->Sequence().ServerReply(), page.substr(0, TransferSequence::kReplyTextLimit));
}

TEST_F(FileWriteCallbackTest, TextInsteadOfTheFirstStreamLeavesTheSequenceUnstarted) {
    const std::vector<ServedFile> files = {testing::MakeServedFile("a.txt", "one")};
    struct Case {
        const char* name;
        std::string reply;
        std::size_t chunk;
    };
    // A reply that begins like a stream ("B") is told apart only at its second byte, possibly in the
    // next chunk; the retry must still meet a fresh decoder.
    const Case cases[] = {{"error page", "<html>Not Found</html>", SIZE_MAX},
                          {"Bad Gateway in one chunk", "Bad Gateway", SIZE_MAX},
                          {"Bad Gateway in 1-byte chunks", "Bad Gateway", 1},
                          {"BZ then text", "BZ is not a stream", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Begin(files);
        EXPECT_EQ(Reply(c.reply, c.chunk), ReplyOutcome::NotBzip2);
        EXPECT_EQ(worker->Sequence().ServerReply(), c.reply);
        EXPECT_FALSE(std::filesystem::exists(folder / "a.txt"));
        EXPECT_EQ(Reply(files[0].compressed), ReplyOutcome::Complete);
        EXPECT_EQ(Local("a.txt"), "one");
        // The file is removed so the next case can again check that text alone creates nothing.
        std::filesystem::remove(folder / "a.txt");
    }
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(FileWriteCallbackTest, StreamsOfEveryBlockSizeFollowEachOtherInOneReply) {
    std::vector<ServedFile> files;
    std::string body;
    // bzip2 block sizes 1 to 9 stand for blocks of 100,000 to 900,000 bytes, so 150,000 ×
    // blockSize noise bytes fill more than one block in every stream.
    for (int blockSize = 1; blockSize <= 9; ++blockSize) {
        ServedFile file = testing::MakeServedFile("f" + std::to_string(blockSize),
                                                  testing::NoiseBytes(150'000 * blockSize, blockSize));
        file.compressed = testing::Compress(file.content, blockSize);
        body += file.compressed;
        files.push_back(std::move(file));
    }
    Begin(files);
    // All entries but the last get their real compressed size listed. The last keeps the size that
    // ListFor gave it.
    for (std::size_t i = 0; i < list.size() - 1; ++i)
        list[i].size = static_cast<std::int64_t>(files[i].compressed.size());
    // Chunks of 100,003 bytes put the boundaries at many different offsets within the streams.
    EXPECT_EQ(Reply(body, 100'003), ReplyOutcome::Complete);
    for (const ServedFile& file : files)
        EXPECT_EQ(Local(file.path), file.content) << file.path;
    EXPECT_TRUE(boxes.Boxes().empty());
}

// A write limit makes the file system refuse bytes the way a full disk does, without needing one.
class FileSizeLimit {
  public:
    // The current limit is saved so the destructor can restore it. SIGXFSZ is ignored so that
    // writing past the limit fails with an error instead of ending the process, and only the soft
    // limit is lowered.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The limit is restored before the signal handler, the reverse of the constructor's order.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }

  private:
    // saved_ holds the limits in force before construction, and previousHandler_ holds the SIGXFSZ
    // handler to put back.
    rlimit saved_{};
    void (*previousHandler_)(int) = nullptr;
};

TEST_F(FileWriteCallbackTest, FailuresAbortWithTheirBoxAndLeaveTheOldFiles) {
    const ServedFile a = testing::MakeServedFile("a.txt", "one");
    const ServedFile noise = testing::MakeServedFile("noise.bin", testing::NoiseBytes(300'000, 9));
    std::string damaged = noise.compressed;
    // Flipping bits in the middle of the stream damages it without touching its signature, so
    // decoding fails partway through.
    damaged[damaged.size() / 2] ^= 0x55;
    struct Case {
        const char* name;
        std::vector<ServedFile> files;
        std::string body;  // empty: the files' streams
        std::string textHolds;
        std::string caption;
        platform::MessageIcon icon;
        std::string aAfter;  // a.txt afterwards: its old content unless its stream arrived whole
        // The default of RLIM_INFINITY leaves writes unlimited, and only the disk-full case lowers
        // it.
        rlim_t fileSizeLimit = RLIM_INFINITY;
    };
    const Case cases[] = {
        {"bytes after the last stream",
         {a},
         a.compressed + "trailing",
         "trailing",
         "BZ_Error: -2",
         platform::MessageIcon::None,
         "one"},
        {"damaged stream", {noise}, damaged, "", "BZ_Error: -4", platform::MessageIcon::None, "old a"},
        {"first file cannot be created",
         {testing::MakeServedFile("absent\\a.txt", "x")},
         "",
         "The file is in use by another program.",
         "2",
         platform::MessageIcon::Error,
         "old a"},
        {"later file cannot be created",
         {a, testing::MakeServedFile("absent\\b.txt", "y")},
         "",
         "absent\\b.txt",
         "2",
         platform::MessageIcon::None,
         "one"},
        {"first target is a folder",
         {testing::MakeServedFile("data", "z")},
         "",
         "The file is in use by another program.",
         "21",
         platform::MessageIcon::Error,
         "old a"},
        {"later target is a folder",
         {a, testing::MakeServedFile("data", "z")},
         "",
         "data",
         "21",
         platform::MessageIcon::None,
         "one"},
        // A folder swapped for a link after the folders were made: the run writes nothing through it.
        {"a folder on the path is a symbolic link",
         {a, testing::MakeServedFile("data\\elsewhere\\b.txt", "y")},
         "",
         "A folder on this path is a symbolic link; nothing is written through it: data\\elsewhere\\b.txt",
         "40",
         platform::MessageIcon::Error,
         "one"},
        {"disk full",
         {noise},
         "",
         "sizeof(buffer) - strm.avail_out = ",
         "27",
         platform::MessageIcon::Error,
         "old a",
         100'000},
    };
    testing::TempFolder elsewhere;
    // data/elsewhere is made a link to another temporary folder, which the last check expects to
    // stay empty.
    std::filesystem::create_directory_symlink(elsewhere.Path(), folder / "data" / "elsewhere");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A capture per case lets each case assert that exactly one box was shown.
        testing::MessageCapture caseBoxes;
        // a.txt and noise.bin are reset before the listing, so every case compares against the
        // same old files.
        testing::WriteFile(folder / "a.txt", "old a");
        testing::WriteFile(folder / "noise.bin", "old noise");
        const std::vector<std::string> before = testing::FilesIn(folder.Path());
        Begin(c.files);
        const std::string body = c.body.empty() ? testing::Concatenated(c.files) : c.body;
        {
            // The block keeps the write limit to Feed alone, so later reads and checks run without
            // it.
            FileSizeLimit limit(c.fileSizeLimit);
            EXPECT_FALSE(Feed(body));
        }
        const std::vector<testing::ShownBox> shown = caseBoxes.Boxes();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_NE(shown[0].text.find(c.textHolds), std::string::npos) << shown[0].text;
        EXPECT_EQ(shown[0].caption, c.caption);
        EXPECT_EQ(shown[0].icon, c.icon);
        EXPECT_FALSE(worker->Sequence().EntryOpen());
        // Whatever failed, nothing half-written is left and no file that was there has changed, except
        // the one entry that arrived whole before the failure.
        EXPECT_EQ(testing::FilesIn(folder.Path()), before);
        EXPECT_EQ(Local("noise.bin"), "old noise");
        EXPECT_EQ(Local("a.txt"), c.aAfter);
    }
    EXPECT_TRUE(testing::FilesIn(elsewhere.Path()).empty());
}

// Many small streams in one reply are decoded on the pool while they are written here in list order.
// Whatever the chunks, the files, the verdicts and the boxes are those of one stream after the other:
// a damaged or overlong stream in the middle stops the reply at that entry, and a listed size that does
// not match the stream changes nothing.
TEST_F(FileWriteCallbackTest, ABatchOfSmallStreamsKeepsListOrderAndVerdicts) {
    std::vector<ServedFile> files;
    // The content grows as 200 + 40·i² bytes, from 200 for file 0 to 33,840 for file 29, so the
    // streams differ widely in size.
    for (int i = 0; i < 30; ++i) {
        files.push_back(testing::MakeServedFile("data\\f" + std::to_string(i) + ".bin",
                                                testing::NoiseBytes(200 + 40 * i * i, i + 1)));
    }
    constexpr std::size_t kBad = 17;
    std::string damaged = testing::Concatenated(files);
    std::size_t badStart = 0;
    // badStart is the body offset where stream kBad begins, the sum of the streams before it.
    for (std::size_t i = 0; i < kBad; ++i)
        badStart += files[i].compressed.size();
    damaged[badStart + files[kBad].compressed.size() / 2] ^= 0x55;

    // Damaged flips a byte inside stream 17. SizeListedWrong moves its listed size up by 100 and
    // the next one's down by 50. Overlong lists a length one byte short of stream 17's content.
    enum class Fault { None, Damaged, SizeListedWrong, Overlong };
    struct Case {
        const char* name;
        Fault fault;
        std::size_t chunk;
    };
    for (const Case& c :
         {Case{"whole reply", Fault::None, SIZE_MAX}, Case{"16 KiB chunks", Fault::None, 16384},
          Case{"1-byte chunks", Fault::None, 1}, Case{"damaged, one chunk", Fault::Damaged, SIZE_MAX},
          Case{"damaged, 4093-byte chunks", Fault::Damaged, 4093},
          Case{"damaged, 1-byte chunks", Fault::Damaged, 1},
          Case{"sizes listed wrong", Fault::SizeListedWrong, 4093},
          Case{"overlong", Fault::Overlong, 16384}}) {
        SCOPED_TRACE(c.name);
        testing::MessageCapture caseBoxes;
        for (const ServedFile& file : files)
            testing::WriteFile(folder / "data" / file.path.substr(5), "old");
        const std::vector<std::string> before = testing::FilesIn(folder / "data");
        Begin(files);
        if (c.fault == Fault::SizeListedWrong) {
            list[kBad].size += 100;
            list[kBad + 1].size -= 50;
        }
        if (c.fault == Fault::Overlong)
            list[kBad].length = static_cast<std::int64_t>(files[kBad].content.size()) - 1;
        const std::string body = c.fault == Fault::Damaged ? damaged : testing::Concatenated(files);
        // Only damage and an overlong stream stop the reply. Wrong listed sizes must leave the
        // outcome unchanged.
        const bool stops = c.fault == Fault::Damaged || c.fault == Fault::Overlong;
        EXPECT_EQ(Reply(body, c.chunk), stops ? ReplyOutcome::Failed : ReplyOutcome::Complete);
        for (std::size_t i = 0; i < files.size(); ++i) {
            // When the reply stops, entries before kBad keep their new content, and kBad and all
            // later entries keep "old".
            const bool arrived = !stops || i < kBad;
            EXPECT_EQ(Local("data/" + files[i].path.substr(5)), arrived ? files[i].content : "old") << i;
        }
        EXPECT_EQ(worker->Sequence().Current(), stops ? kBad : files.size());
        EXPECT_EQ(worker->Sequence().StoppedOverLength(), c.fault == Fault::Overlong);
        const std::vector<testing::ShownBox> shown = caseBoxes.Boxes();
        // The boxes shown for an overlong stream are not checked here. Only the damaged case must
        // show exactly one box.
        if (c.fault == Fault::Damaged) {
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].caption, "BZ_Error: -4");
        } else if (c.fault != Fault::Overlong) {
            EXPECT_TRUE(shown.empty());
        }
        // Abandoning the sequence must close any open entry and remove staged files, so the data
        // folder matches its earlier listing.
        worker->Sequence().Abandon();
        EXPECT_FALSE(worker->Sequence().EntryOpen());
        // Nothing staged is left behind.
        EXPECT_EQ(testing::FilesIn(folder / "data"), before);
    }
}

}  // namespace
}  // namespace brightmoor::engine
