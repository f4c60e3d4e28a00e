// Large entries of a transfer sequence go through the parallel decoder; what the user sees (files,
// boxes, the reply text of a missing object and its retry) is what the inline decoder gives.

#include <bzlib.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "bz2_streams.h"
#include "engine/http/file_write_callback.h"
#include "engine/transfer/parallel_bz2_decoder.h"
#include "engine/transfer/transfer_texts.h"
#include "engine/worker/downloader_thread.h"
#include "support/fake_window.h"
#include "support/message_capture.h"
#include "support/streams.h"
#include "support/temp_folder.h"

namespace brightmoor::engine {
namespace {

using testing::ServedFile;

// Each test gets a worker made by a fake window, whose local folder is a temporary folder; replies
// reach it through FileWriteCallback piece by piece, and MessageCapture records every box shown.
class ParallelSequenceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        worker->Configuration().localFolder = folder.Path();
        std::filesystem::create_directories(folder / "game");
        // The large entry's compressed size must cross the parallel threshold, or these tests
        // would only exercise the inline decoder.
        ASSERT_TRUE(WorthDecodingInParallel(static_cast<std::int64_t>(large.compressed.size())));
    }

    // Builds the expected list from the served files and hands it to the worker; the retry test
    // relies on this list staying in force across two replies.
    void Begin(const std::vector<ServedFile>& files) {
        list = testing::ListFor(files);
        testing::HandOver(*worker, list);
    }

    // Feeds the body in pieces as an HTTP client would: a body of 40,000 bytes in chunks of 16384
    // arrives as 16384, 16384 and 7232. A callback that returns less than a piece's size refuses
    // it, which stops the feeding, and EndReply is told whether every piece was taken.
    ReplyOutcome Reply(std::string_view body, std::size_t chunk) {
        worker->Sequence().BeginReply();
        bool taken = true;
        for (std::size_t at = 0; taken && at < body.size(); at += chunk) {
            const std::string_view piece = body.substr(at, chunk);
            // The callback has the C write-callback shape (char pointer, item size 1, item count),
            // so the piece's const data is cast to fit it.
            taken = FileWriteCallback(const_cast<char*>(piece.data()), 1, piece.size(), &worker->Session()) ==
                    piece.size();
        }
        return worker->Sequence().EndReply(taken);
    }

    std::string Local(const std::string& relative) const { return testing::ReadFile(folder / relative); }

    testing::TempFolder folder;
    testing::FakeWindow window;
    testing::MessageCapture boxes;
    std::unique_ptr<TDownloaderThread> worker = window.MakeWorker();
    DownloadList list;
    // Noise does not compress: the stream is as large as the content, above the parallel threshold.
    const ServedFile large = testing::MakeServedFile("game\\big.pak", testing::NoiseBytes(2'300'000, 41));
};

TEST_F(ParallelSequenceTest, ALargeEntryAmongSmallOnesArrivesWhole) {
    const std::vector<ServedFile> files = {testing::MakeServedFile("a.txt", "one"), large,
                                           testing::MakeServedFile("b.txt", "two")};
    // With chunks of 1,000,000 the large stream spans three pieces; with 16384 it spans many, and
    // its boundaries with the small entries fall inside pieces.
    for (std::size_t chunk : {std::size_t{16384}, std::size_t{1'000'000}}) {
        SCOPED_TRACE("chunks of " + std::to_string(chunk));
        Begin(files);
        EXPECT_EQ(Reply(testing::Concatenated(files), chunk), ReplyOutcome::Complete);
        EXPECT_TRUE(worker->Sequence().AllEntriesReceived());
        EXPECT_EQ(Local("a.txt"), "one");
        EXPECT_TRUE(Local("game/big.pak") == large.content);
        EXPECT_EQ(Local("b.txt"), "two");
        // Received counts the compressed bytes of the whole reply, not the decoded content.
        EXPECT_EQ(worker->Sequence().Received(),
                  static_cast<std::int64_t>(testing::Concatenated(files).size()));
        EXPECT_FALSE(worker->Sequence().HadDigestMismatch());
    }
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(ParallelSequenceTest, AMissingLargeObjectIsReadAsTextAndCanBeRetried) {
    const std::string missing = "Missing game\\big.pak.bz2";
    Begin({large});
    // Chunks of 5 make the text arrive in tiny pieces; the reply is still kept whole as text,
    // libbz2's magic error is recorded, and no file is written.
    EXPECT_EQ(Reply(missing, 5), ReplyOutcome::NotBzip2);
    EXPECT_EQ(worker->Sequence().ServerReply(), missing);
    EXPECT_EQ(worker->Sequence().LastDecodeResult(), BZ_DATA_ERROR_MAGIC);
    EXPECT_FALSE(std::filesystem::exists(folder / "game/big.pak"));

    // Begin is not called again: the same list still expects the entry, so the retry completes it.
    EXPECT_EQ(Reply(large.compressed, 65536), ReplyOutcome::Complete);
    EXPECT_TRUE(Local("game/big.pak") == large.content);
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(ParallelSequenceTest, ADamagedLargeObjectShowsTheDecoderBoxAndKeepsTheOldFile) {
    const std::uint64_t endMagic = testing::MagicPositions(large.compressed, kEndOfStreamMagic).back();
    struct Case {
        const char* name;
        std::uint64_t bit;
    };
    // A damaged end marker at the reply's end brings no further boundary: the pool learns of it when
    // the reply ends, libbz2 inline while reading it; the box is the same.
    const Case cases[] = {{"a bit in the middle", large.compressed.size() * 4},
                          {"the end marker", endMagic + 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The old content must survive a failed decode, so the file is rewritten before each case.
        testing::WriteFile(folder / "game/big.pak", "old");
        const std::size_t boxesBefore = boxes.Boxes().size();
        Begin({large});
        const std::string damaged = testing::FlipBit(large.compressed, c.bit);
        EXPECT_EQ(Reply(damaged, 16384), ReplyOutcome::Failed);
        EXPECT_EQ(worker->Sequence().LastDecodeResult(), BZ_DATA_ERROR);
        EXPECT_EQ(Local("game/big.pak"), "old");
        ASSERT_EQ(boxes.Boxes().size(), boxesBefore + 1);
        const auto box = boxes.Boxes().back();
        EXPECT_EQ(box.caption, "BZ_Error: -4");
        if (c.bit == endMagic + 9) {
            // The box quotes the last piece fed: a 40,000-byte reply leaves 40,000 % 16384 = 7232
            // bytes, and an exact multiple of 16384 leaves a full piece.
            const std::size_t lastChunk = damaged.size() % 16384 ? damaged.size() % 16384 : 16384;
            EXPECT_EQ(box.text, ReplyText(std::string_view(damaged).substr(damaged.size() - lastChunk)));
        }
    }
}

}  // namespace
}  // namespace brightmoor::engine
