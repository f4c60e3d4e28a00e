#include "engine/download/download_plan.h"

#include <bzlib.h>
#include <curl/curl.h>
#include <gtest/gtest.h>

#include "support/message_capture.h"

namespace brightmoor::engine {
namespace {

File Entry(std::string path, std::int64_t size) {
    File entry;
    entry.path = std::move(path);
    entry.size = size;
    return entry;
}

std::vector<std::int64_t> Sizes(const DownloadList& list) {
    std::vector<std::int64_t> sizes;
    for (const File& entry : list)
        sizes.push_back(entry.size);
    return sizes;
}

TEST(MoveLargeFirst, PutsEntriesAboveNineMebibytesFirstInTheirOrder) {
    constexpr std::int64_t kAt = kLargeFileThreshold;
    struct Case {
        const char* name;
        std::vector<std::int64_t> sizes;  // the end marker (0) last
        std::vector<std::int64_t> expected;
    };
    const Case cases[] = {
        {"empty", {}, {}},
        {"only the end marker", {0}, {0}},
        {"exactly the threshold stays small", {5, kAt, 0}, {5, kAt, 0}},
        {"one byte more moves", {5, kAt + 1, 0}, {kAt + 1, 5, 0}},
        {"large ones keep their order",
         {1, kAt + 3, 2, kAt + 1, kAt + 2, 0},
         {kAt + 3, kAt + 1, kAt + 2, 1, 2, 0}},
        {"all large", {kAt + 2, kAt + 1, 0}, {kAt + 2, kAt + 1, 0}},
    };
    for (const Case& c : cases) {
        DownloadList list;
        for (std::size_t i = 0; i < c.sizes.size(); ++i)
            list.push_back(c.sizes[i] == 0 ? File() : Entry("f" + std::to_string(i), c.sizes[i]));
        MoveLargeFirst(list);
        EXPECT_EQ(Sizes(list), c.expected) << c.name;
    }
}

TEST(BatchEnd, ABatchCloseswithTheEntryThatCrossesEighteenMebibytes) {
    constexpr std::int64_t kMiB = 1 << 20;
    struct Case {
        const char* name;
        std::vector<std::int64_t> sizes;  // entries before the end marker
        std::vector<std::size_t> batchSizes;
    };
    const Case cases[] = {
        {"8 MiB entries: three, then the rest", {8 * kMiB, 8 * kMiB, 8 * kMiB, 8 * kMiB}, {3, 1}},
        {"exactly the limit is not more than it", {9 * kMiB, 9 * kMiB, 1}, {3}},
        {"many small ones in one", std::vector<std::int64_t>(1000, 1000), {1000}},
        {"hostile sizes do not wrap the sum", {INT64_MAX, INT64_MAX, 5, -7}, {1, 1, 2}},
    };
    for (const Case& c : cases) {
        DownloadList list;
        for (std::int64_t size : c.sizes)
            list.push_back(Entry("f", size));
        list.emplace_back();
        std::vector<std::size_t> batches;
        for (std::size_t first = 0; first < c.sizes.size();) {
            const std::size_t end = BatchEnd(list, first, c.sizes.size());
            batches.push_back(end - first);
            first = end;
        }
        EXPECT_EQ(batches, c.batchSizes) << c.name;
    }
}

// A release of many tiny files: the byte rule alone would ask for all of them in one request, which the
// server refuses above 100,000 names. Every batch stays within the name limits and together they ask for
// every entry once, in order.
TEST(BatchEnd, ABatchAlsoEndsAtItsNameLimits) {
    struct Case {
        const char* name;
        std::size_t entries;
        std::size_t pathLength;
        std::vector<std::size_t> batchLengths;  // of the first batches; the rest as the limits allow
    };
    // A 4,090-byte path takes 4,095 bytes of request list: 128 of them fit into 512 KiB, the 129th not.
    const Case cases[] = {
        {"exactly the name limit", kBatchNameLimit, 10, {kBatchNameLimit}},
        {"one name more", kBatchNameLimit + 1, 10, {kBatchNameLimit, 1}},
        {"100,050 files of 37 bytes", 100'050, 20, {kBatchNameLimit, kBatchNameLimit}},
        {"long names", 600, 4090, {128, 128, 128, 128, 88}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DownloadList list;
        for (std::size_t i = 0; i < c.entries; ++i) {
            std::string path = std::to_string(i);
            path.insert(0, c.pathLength - path.size(), 'f');
            list.push_back(Entry(std::move(path), 37));
        }
        list.push_back(File());
        std::vector<std::size_t> lengths;
        std::size_t first = 0;
        while (first < c.entries) {
            const std::size_t end = BatchEnd(list, first, c.entries);
            ASSERT_GT(end, first);
            EXPECT_LE(end - first, kBatchNameLimit);
            EXPECT_LE(BatchRequestList(list, first, end, platform::ShowMessageBox).size(),
                      kBatchNameBytesLimit);
            lengths.push_back(end - first);
            first = end;
        }
        EXPECT_EQ(first, c.entries);
        ASSERT_GE(lengths.size(), c.batchLengths.size());
        EXPECT_EQ(std::vector(lengths.begin(),
                              lengths.begin() + static_cast<std::ptrdiff_t>(c.batchLengths.size())),
                  c.batchLengths);
    }
}

TEST(Requests, SingleObjectsAreEscapedWithReadableFoldersAndBatchesKeepBackslashes) {
    struct Case {
        const char* path;
        const char* url;
    };
    const Case cases[] = {
        {"a.txt", "http://h/g/a.txt.bz2"},
        {"bin\\a b.exe", "http://h/g/bin/a%20b.exe.bz2"},
        {"data\\\xC3\xA9t\xC3\xA9\\x&y+z.pak", "http://h/g/data/%C3%A9t%C3%A9/x%26y%2Bz.pak.bz2"},
        {"100%\\f", "http://h/g/100%25/f.bz2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SingleObjectUrl("http://h/g/", c.path, platform::ShowMessageBox), c.url) << c.path;

    DownloadList list = {Entry("a.txt", 1), Entry("data\\b c.txt", 1), Entry("d", 1), File()};
    EXPECT_EQ(BatchRequestList(list, 0, 3, platform::ShowMessageBox), "a.txt.bz2*data\\b c.txt.bz2*d.bz2");
    EXPECT_EQ(BatchRequestList(list, 1, 2, platform::ShowMessageBox), "data\\b c.txt.bz2");

    // The form body: "files=" + the escaped bzip2 of the names; the server reverses both.
    const std::string body = BatchRequestBody("a.txt.bz2*data\\b c.txt.bz2");
    ASSERT_EQ(body.rfind("files=BZh9", 0), 0u);
    int length = 0;
    char* raw = curl_easy_unescape(nullptr, body.c_str() + 6, static_cast<int>(body.size() - 6), &length);
    std::string restored(1000, '\0');
    auto restoredSize = static_cast<unsigned>(restored.size());
    ASSERT_EQ(
        BZ2_bzBuffToBuffDecompress(restored.data(), &restoredSize, raw, static_cast<unsigned>(length), 0, 0),
        BZ_OK);
    curl_free(raw);
    restored.resize(restoredSize);
    EXPECT_EQ(restored, "a.txt.bz2*data\\b c.txt.bz2");
}

TEST(Requests, AMissingReplyIsShortenedToThePath) {
    const std::pair<const char*, const char*> cases[] = {
        {"Missing data\\b.txt.bz2", "data\\b.txt"},
        {"Missing a.bz2", "a"},
        {"Missing a.bz", ""},  // fewer than 13 characters
        {"Missing", ""},
        {"<html>Bad Gateway</html>", "<html>Bad Gateway</html>"},
        {"", ""},
    };
    for (const auto& [reply, shown] : cases)
        EXPECT_EQ(ShortenedReply(reply), shown) << reply;
}

TEST(Folders, EveryParentComesBeforeItsChildrenAndDuplicatesFold) {
    DownloadList list = {Entry("a\\b\\c.txt", 1),    Entry("a\\d.txt", 1),   Entry("top.txt", 1),
                         Entry("a\\b\\e\\f.txt", 1), Entry("a b\\g.txt", 1), File()};
    EXPECT_EQ(FoldersToCreate(list), (std::vector<std::string>{"a", "a b", "a\\b", "a\\b\\e"}));
}

}  // namespace
}  // namespace brightmoor::engine
