// The pack's byte layout: what the writer produces, and how the reader copes with packs that a careless
// producer or a damaged file gives it.

#include "skin/pack_layout/pack_layout.h"

#include <gtest/gtest.h>

#include <functional>

#include "skin/pack_layout/sha1.h"
#include "support/png_fixture.h"

namespace brightmoor::skin {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A whole PNG file of its own (signature through IEND) that carries `extra` copies of `marker`.
Bytes FakePng(std::uint8_t marker, std::size_t extra = 5) {
    // The marker bytes sit in a chunk of their own, so images with different markers or lengths
    // differ byte for byte and a wrong lookup shows.
    const std::string png = testing::MinimalPng(std::string(extra, static_cast<char>(marker)));
    return {png.begin(), png.end()};
}

// Writes id, the reserved word and offset as 32-bit little-endian words, 12 bytes per entry; the
// casts keep the two's-complement bits of negative ids and offsets.
void AppendEntry(Bytes& payload, std::int32_t id, std::int32_t offset) {
    for (const std::uint32_t value :
         {static_cast<std::uint32_t>(id), 0xDEADBEEFu, static_cast<std::uint32_t>(offset)})
        for (int shift = 0; shift < 32; shift += 8)
            payload.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Scrambles a plain payload and appends its digest, as any producer must, so that the table behind it
// is what the test wants whatever the writer would have made.
Bytes Seal(Bytes payload) {
    // The digest is taken over the plain payload before the XOR and appended unscrambled as the
    // 20-byte trailer.
    const auto digest = Sha1(payload);
    XorWithTrailer(payload, digest);
    payload.insert(payload.end(), digest.begin(), digest.end());
    return payload;
}

TEST(PackLayout, WriterAndReaderAgree) {
    const std::vector<PackImage> images = {
        {-1, FakePng('a', 40)}, {50, FakePng('b')}, {150, FakePng('c', 1)}};
    const auto stored = BuildPack(images);
    // The stored size is exactly images, entries and trailer, so the writer adds no padding.
    ASSERT_EQ(stored.size(), images[0].png.size() + images[1].png.size() + images[2].png.size() +
                                 3 * kPackEntrySize + kPackTrailerSize);

    const auto read = OpenPack(stored);
    ASSERT_EQ(read.damage, PackDamage::None);
    ASSERT_EQ(read.pack.entries.size(), 3u);
    // Entries come in the order the reader walks the table, last written first; the first image
    // stored begins at offset 0.
    EXPECT_EQ(read.pack.entries[0].id, 150);  // reading order: the end of the table first
    EXPECT_EQ(read.pack.entries[2].id, -1);
    EXPECT_EQ(read.pack.entries[2].offset, 0);
    for (const auto& image : images) {
        const auto* entry = FindEntry(read.pack, image.id);
        ASSERT_NE(entry, nullptr) << image.id;
        const auto bytes = ImageBytes(read.pack, *entry);
        EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), image.png) << image.id;
    }
    EXPECT_EQ(FindEntry(read.pack, 51), nullptr);
}

TEST(PackLayout, StoredBytesFollowTheDocumentedLayout) {
    // Built by hand from the layout description: image, one entry {id 7, reserved 0, offset 0}, then
    // every byte XORed with SHA-1(plain payload), which follows as the trailer.
    const auto png = FakePng('x', 30);
    // The plain payload is the image followed by id 7 in four little-endian bytes and eight zero
    // bytes for the reserved word and offset; the 20-byte key repeats every 20 bytes.
    Bytes plain = png;
    for (const std::uint8_t b : {7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})
        plain.push_back(b);
    const auto key = Sha1(plain);
    Bytes expected;
    for (std::size_t i = 0; i < plain.size(); ++i)
        expected.push_back(plain[i] ^ key[i % 20]);
    expected.insert(expected.end(), key.begin(), key.end());

    EXPECT_EQ(BuildPack({{7, png}}), expected);
}

TEST(PackLayout, RepeatedIdGivesTheEntryNearestTheTableEnd) {
    // The entry for 'c' is last in the table, so the walk from the end meets it before the other
    // id 5.
    const auto stored = BuildPack({{5, FakePng('a')}, {6, FakePng('b')}, {5, FakePng('c')}});
    const auto read = OpenPack(stored);
    ASSERT_EQ(read.damage, PackDamage::None);
    const auto* entry = FindEntry(read.pack, 5);
    ASSERT_NE(entry, nullptr);
    const auto bytes = ImageBytes(read.pack, *entry);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), FakePng('c'));
}

TEST(PackLayout, TableWalkStopsAtTheFirstOffsetZeroFromTheEnd) {
    // A later entry with offset 0 hides every entry in front of it.
    Bytes plain = FakePng('a');
    // Walking from the end, entry 2 with offset 0 is met first and ends the walk, so entry 1 is
    // never read.
    AppendEntry(plain, 1, 0);
    AppendEntry(plain, 2, 0);
    const auto read = OpenPack(Seal(plain));
    ASSERT_EQ(read.damage, PackDamage::None);
    ASSERT_EQ(read.pack.entries.size(), 1u);
    EXPECT_EQ(read.pack.entries[0].id, 2);
}

struct DamageCase {
    const char* name;
    std::function<Bytes()> make;
    PackDamage expected;
};

void PrintTo(const DamageCase& c, std::ostream* os) {
    *os << c.name;
}

// A sound pack with two images, used as the base for the damage cases that only flip bytes.
Bytes GoodPack() {
    return BuildPack({{-1, FakePng('a')}, {50, FakePng('b')}});
}

class PackDamageTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(PackDamageTest, IsRecognised) {
    EXPECT_EQ(OpenPack(GetParam().make()).damage, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PackDamageTest,
    ::testing::Values(DamageCase{"FlippedPayloadByte",
                                 [] {
                                     auto stored = GoodPack();
                                     // A flipped stored byte changes the plain byte it unscrambles
                                     // to, so the recomputed digest no longer matches the trailer.
                                     stored[3] ^= 0x01;
                                     return stored;
                                 },
                                 PackDamage::DigestMismatch},
                      DamageCase{"FlippedTrailerByte",
                                 [] {
                                     auto stored = GoodPack();
                                     stored[stored.size() - 1] ^= 0x80;
                                     return stored;
                                 },
                                 PackDamage::DigestMismatch},
                      DamageCase{"Empty", [] { return Bytes(); }, PackDamage::ShorterThanTrailer},
                      DamageCase{"NineteenBytes", [] { return Bytes(19, 0); },
                                 PackDamage::ShorterThanTrailer},
                      DamageCase{"TrailerOnly", [] { return Seal({}); }, PackDamage::ShorterThanEntry},
                      DamageCase{"PayloadShorterThanAnEntry", [] { return Seal(Bytes(11, 0)); },
                                 PackDamage::ShorterThanEntry},
                      DamageCase{"NoEntryWithOffsetZero",
                                 [] {
                                     Bytes plain = FakePng('a');
                                     // Offsets 3 and 5 are both non-zero, so the walk from the end
                                     // never finds where the table starts.
                                     AppendEntry(plain, 1, 3);
                                     AppendEntry(plain, 2, 5);
                                     return Seal(plain);
                                 },
                                 PackDamage::NoTableStart},
                      DamageCase{"OffsetBeyondThePayload",
                                 [] {
                                     Bytes plain = FakePng('a');
                                     AppendEntry(plain, 1, 0);
                                     // An offset of 1 << 30 lies far past the payload, just as -4
                                     // lies before it.
                                     AppendEntry(plain, 2, 1 << 30);
                                     return Seal(plain);
                                 },
                                 PackDamage::OffsetOutsideImages},
                      DamageCase{"NegativeOffset",
                                 [] {
                                     Bytes plain = FakePng('a');
                                     AppendEntry(plain, 1, 0);
                                     AppendEntry(plain, 2, -4);
                                     return Seal(plain);
                                 },
                                 PackDamage::OffsetOutsideImages},
                      DamageCase{"TableWithoutImages",
                                 [] {
                                     // The single entry's offset 0 starts the table, but no image
                                     // bytes lie in front of it.
                                     Bytes plain;
                                     AppendEntry(plain, 1, 0);
                                     return Seal(plain);
                                 },
                                 PackDamage::OffsetOutsideImages}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PackLayout, WriterRefusesWhatItCannotStore) {
    // Refused are an empty list, an image starting with a GIF signature, and a 3-byte beginning of
    // a PNG signature.
    EXPECT_THROW(BuildPack({}), PackWriteError);
    EXPECT_THROW(BuildPack({{1, Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0}}}), PackWriteError);
    EXPECT_THROW(BuildPack({{1, Bytes{0x89, 'P', 'N'}}}), PackWriteError);
    // A PNG cut short keeps its signature; the launcher would fail on it only when showing it.
    Bytes cut = FakePng('a');
    cut.resize(cut.size() - 1);
    try {
        BuildPack({{-1, FakePng('b')}, {50, cut}});
        ADD_FAILURE() << "a cut PNG was packed";
    } catch (const PackWriteError& error) {
        // The error names the id of the image at fault.
        EXPECT_NE(std::string(error.what()).find("image 50 is not a whole PNG file"), std::string::npos)
            << error.what();
    }
}

// Offsets into FakePng('m', 4): signature 0-7, IHDR 8-32, brMk 33-48 (data at 41), IEND 49-60.
TEST(PackLayout, PngFilesAreCheckedFromSignatureThroughIend) {
    const Bytes whole = FakePng('m', 4);
    // 61 bytes: an 8-byte signature, IHDR with 13 data bytes (8-32), brMk with 4 (33-48) and an
    // empty IEND (49-60), each chunk adding 12 bytes of length, type and CRC.
    ASSERT_EQ(whole.size(), 61u);
    struct Case {
        const char* name;
        std::function<void(Bytes&)> change;
        const char* problem;  // a part of the text; empty for a whole file
    };
    const Case cases[] = {
        {"whole", [](Bytes&) {}, ""},
        {"last byte cut", [](Bytes& png) { png.pop_back(); }, "before its IEND chunk"},
        {"IEND missing", [](Bytes& png) { png.resize(49); }, "before its IEND chunk"},
        {"cut inside IHDR", [](Bytes& png) { png.resize(20); }, "IHDR chunk at byte 8 runs past the end"},
        {"signature only", [](Bytes& png) { png.resize(8); }, "before its IEND chunk"},
        {"flipped data byte", [](Bytes& png) { png[42] ^= 0x01; }, "brMk chunk at byte 33 fails its CRC"},
        {"length past the end", [](Bytes& png) { png[33] = 0x40; }, "brMk chunk at byte 33 runs past"},
        {"bytes after IEND", [](Bytes& png) { png.push_back(0); }, "1 bytes follow its IEND chunk"},
        {"IHDR not first", [](Bytes& png) { png[12] = 'i'; }, "does not begin with an IHDR chunk"},
        {"type not letters", [](Bytes& png) { png[37] = '1'; }, "has no valid type"},
    };
    for (const auto& c : cases) {
        Bytes png = whole;
        c.change(png);
        const std::string problem = PngFileProblem(png);
        // An empty problem string means the file is whole.
        if (*c.problem == '\0')
            EXPECT_EQ(problem, "") << c.name;
        else
            EXPECT_NE(problem.find(c.problem), std::string::npos) << c.name << ": " << problem;
    }
}

}  // namespace
}  // namespace brightmoor::skin
