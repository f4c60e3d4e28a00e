// Signed releases from the publisher's side: the key files, a signed and numbered list that every
// launcher still reads, and `verify` with the public key.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>

#include "engine/signing/signed_list.h"
#include "engine/transfer/sha256_context.h"
#include "engine/update_list/update_list.h"
#include "release_builder.h"
#include "release_verifier.h"
#include "signing_key.h"
#include "support/message_capture.h"
#include "support/run_process.h"
#include "support/temp_folder.h"

namespace brightmoor::publisher {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::WriteFile;

std::int64_t Now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

class SigningTest : public ::testing::Test {
  protected:
    testing::ProcessResult Publish(std::vector<std::string> args) {
        args.insert(args.begin(), BRIGHTMOOR_PUBLISH_PATH);
        return testing::RunProcess(args);
    }

    BuildSummary Build(std::optional<fs::path> key, std::optional<unsigned> days = {}) {
        BuildOptions options;
        options.gameFolder = game;
        options.releaseFolder = release;
        options.threads = 2;
        options.signKey = std::move(key);
        options.validDays = days;
        std::ostringstream notes;
        return BuildRelease(options, notes);
    }

    testing::MessageCapture boxes;
    testing::TempFolder folder{"brightmoor-sign"};
    fs::path game = folder / "game";
    fs::path release = folder / "release";
    fs::path keyFile = folder / "publisher.pem";
};

TEST_F(SigningTest, KeygenWritesAPrivateKeyOnceAndPrintsOnlyItsPublicKey) {
    const auto made = Publish({"keygen", keyFile.string()});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const std::string publicKey = made.output.substr(0, made.output.find('\n'));
    EXPECT_TRUE(engine::PublisherKey::Parse(publicKey)) << made.output;
    EXPECT_EQ(made.output.find("PRIVATE"), std::string::npos);
    struct stat status {};
    ASSERT_EQ(::stat(keyFile.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    const std::string keyText = ReadFile(keyFile);
    EXPECT_TRUE(keyText.starts_with("-----BEGIN PRIVATE KEY-----\n")) << keyText;

    const auto again = Publish({"public-key", keyFile.string()});
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_EQ(again.output, publicKey + "\n");

    const auto overwrite = Publish({"keygen", keyFile.string()});
    EXPECT_EQ(overwrite.exitCode, 1);
    EXPECT_NE(overwrite.output.find("never overwritten"), std::string::npos) << overwrite.output;
    EXPECT_EQ(ReadFile(keyFile), keyText);
    EXPECT_EQ(testing::FilesIn(folder.Path()), std::vector<std::string>{"publisher.pem"});

    WriteFile(folder / "not a key", "hello");
    EXPECT_EQ(Publish({"public-key", (folder / "not a key").string()}).exitCode, 1);
}

TEST_F(SigningTest, EachSignedBuildIsNumberedOneUpAndVerifiesWithItsKey) {
    const SigningKey key = SigningKey::Generate(keyFile);
    const auto publicKey = engine::PublisherKey::Parse(key.PublicKeyBase64());
    ASSERT_TRUE(publicKey);
    WriteFile(game / "a.txt", "first");
    WriteFile(game / "data/b.bin", std::string(70'000, 'b'));

    engine::ReleaseState folderState;
    for (std::uint64_t number = 1; number <= 3; ++number) {
        SCOPED_TRACE(number);
        WriteFile(game / "a.txt", "edition " + std::to_string(number));
        const BuildSummary summary = Build(keyFile, number == 3 ? std::optional<unsigned>(2) : std::nullopt);
        EXPECT_EQ(summary.release, number);
        const std::string list = ReadFile(release / "files.xml");
        const engine::SignedListVerdict verdict =
            engine::CheckSignedList(list, *publicKey, Now(), folderState);
        EXPECT_EQ(verdict.refusal, engine::ListRefusal::None);
        EXPECT_EQ(verdict.taken.release, number);
        folderState = verdict.taken;

        // The list reader that knows nothing of signatures takes it as it is.
        engine::FileSet set;
        engine::File self;
        ASSERT_TRUE(engine::ParseUpdateList(list, set, self, platform::ShowMessageBox));
        ASSERT_EQ(set.size(), 2u);
        for (const engine::File& entry : set) {
            const std::string content = ReadFile(game / (entry.path == "a.txt" ? "a.txt" : "data/b.bin"));
            EXPECT_TRUE(entry.hasSha256 && entry.sha256 == engine::Sha256Of(content)) << entry.path;
            EXPECT_EQ(entry.length, static_cast<std::int64_t>(content.size())) << entry.path;
        }
        EXPECT_TRUE(VerifyRelease(release, 2, key.PublicKeyBase64()).problems.empty());
    }
    const auto expiry = engine::SplitSignedList(ReadFile(release / "files.xml"))->release.expires;
    ASSERT_TRUE(expiry);
    EXPECT_NEAR(static_cast<double>(*expiry - Now()), 2 * 86400.0, 60.0);
    // An unsigned build goes on counting, so that signing later does not start below what players have.
    EXPECT_EQ(Build(std::nullopt).release, 4u);
    EXPECT_EQ(engine::CheckSignedList(ReadFile(release / "files.xml"), *publicKey, Now(), {}).refusal,
              engine::ListRefusal::Unsigned);
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(SigningTest, VerifyWithTheKeyNamesAWrongSignatureSha256AndLength) {
    const SigningKey key = SigningKey::Generate(keyFile);
    const SigningKey stranger = SigningKey::Generate(folder / "stranger.pem");
    WriteFile(game / "a.txt", "alpha");
    WriteFile(game / "b.txt", "beta");
    Build(keyFile);
    const std::string signedList = ReadFile(release / "files.xml");
    const std::string body = signedList.substr(0, signedList.find("<!-- release "));
    // The list as its publisher would sign it after `change`: the signature holds, the content does not.
    const auto resigned = [&](const std::string& from, const std::string& to) {
        std::string changed = body;
        changed.replace(changed.find(from), from.size(), to);
        changed += engine::ReleaseLineText({2, {}});
        return changed + engine::SignatureLineText(key.Sign(changed));
    };
    const std::string alphaSha256 = engine::DigestToHex(engine::Sha256Of("alpha"));
    struct Case {
        const char* name;
        std::string list;
        std::string problem;
    };
    const Case cases[] = {
        {"signed by another key",
         body + engine::ReleaseLineText({2, {}}) +
             engine::SignatureLineText(stranger.Sign(body + engine::ReleaseLineText({2, {}}))),
         "files.xml: wrong signature"},
        {"unsigned", body, "files.xml: not signed"},
        {"a wrong sha256", resigned(alphaSha256, engine::DigestToHex(engine::Sha256Of("gamma"))),
         "a.txt: object does not decompress to the listed sha256"},
        {"a wrong length", resigned("length=\"5\"", "length=\"6\""),
         "a.txt: object decompresses to 5 bytes, the list's length says 6"},
        {"no sha256", resigned(" sha256=\"" + alphaSha256 + "\"", ""),
         "a.txt: no sha256 or length, which a signed list needs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(release / "files.xml", c.list);
        const VerifyReport report = VerifyRelease(release, 2, key.PublicKeyBase64());
        ASSERT_EQ(report.problems.size(), 1u);
        EXPECT_NE(report.problems[0].find(c.problem), std::string::npos) << report.problems[0];
    }
    WriteFile(release / "files.xml", signedList);
    const auto byCommand = Publish({"verify", release.string(), "--public-key", stranger.PublicKeyBase64()});
    EXPECT_EQ(byCommand.exitCode, 1);
    EXPECT_NE(byCommand.output.find("wrong signature"), std::string::npos) << byCommand.output;
    EXPECT_EQ(Publish({"verify", release.string(), "--public-key", key.PublicKeyBase64()}).exitCode, 0);
}

}  // namespace
}  // namespace brightmoor::publisher
