#include <bzlib.h>
#include <gtest/gtest.h>

#include "engine/transfer/bz2_compress.h"
#include "engine/transfer/file_digest.h"
#include "support/message_capture.h"
#include "support/streams.h"
#include "support/temp_folder.h"

namespace brightmoor::engine {
namespace {

TEST(FileDigest, ReadsTheWholeFileBlockByBlock) {
    testing::TempFolder folder;
    struct Case {
        const char* name;
        std::string content;
    };
    const Case cases[] = {
        {"empty", ""},
        {"abc", "abc"},
        {"one block", testing::NoiseBytes(65536, 1)},
        {"block and a byte", testing::NoiseBytes(65537, 2)},
    };
    for (const Case& c : cases) {
        testing::WriteFile(folder / c.name, c.content);
        Md5Digest digest{};
        ASSERT_TRUE(FileDigest(folder / c.name, digest)) << c.name;
        EXPECT_EQ(digest, testing::Md5Of(c.content)) << c.name;
    }
    Md5Digest abc{};
    FileDigest(folder / "abc", abc);
    EXPECT_EQ(DigestToHex(abc), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(FileDigest, AMissingFileIsReportedAndLeavesTheDigestAlone) {
    testing::TempFolder folder;
    testing::MessageCapture boxes;
    Md5Digest digest{};
    digest.fill(0xAB);
    EXPECT_FALSE(FileDigest(folder / "absent.pak", digest));
    EXPECT_EQ(digest[0], 0xAB);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, (folder / "absent.pak").string());
    EXPECT_EQ(boxes.Boxes()[0].caption, "2");  // ENOENT
}

TEST(Bz2Compress, RoundTripsEvenIncompressibleInput) {
    for (const std::string& input :
         {std::string(), std::string("data\\a.txt.bz2*data\\b.txt.bz2"), testing::NoiseBytes(300'000, 3)}) {
        const std::string compressed = Bz2Compress(input.data(), input.size(), 9, 0, 0);
        ASSERT_EQ(compressed.substr(0, 3), "BZh");
        std::string restored(input.size() + 1, '\0');
        auto restoredSize = static_cast<unsigned int>(restored.size());
        ASSERT_EQ(
            BZ2_bzBuffToBuffDecompress(restored.data(), &restoredSize, const_cast<char*>(compressed.data()),
                                       static_cast<unsigned int>(compressed.size()), 0, 0),
            BZ_OK);
        restored.resize(restoredSize);
        EXPECT_EQ(restored, input);
    }
}

}  // namespace
}  // namespace brightmoor::engine
