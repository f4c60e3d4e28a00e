// Whole update runs of brightmoor-update against an update server on 127.0.0.1: what a game folder holds
// afterwards, what the server was asked for, and what the operator is told.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "engine/download/download_plan.h"
#include "engine/transfer/sha256_context.h"
#include "engine/transfer/staged_file.h"
#include "platform/resource_bundle.h"
#include "settings/settings.h"
#include "settings/settings_payload.h"
#include "support/launcher_settings.h"
#include "support/release_server.h"
#include "support/run_process.h"
#include "support/streams.h"
#include "support/temp_folder.h"
#include "support/test_signing.h"

// Lets posix_spawn pass the test's own environment on to the spawned updater.
extern char** environ;

namespace brightmoor::engine {
namespace {

namespace fs = std::filesystem;
using testing::ReleaseFile;
using Strings = std::vector<std::string>;

// Fixture running the built updater as a child process against a release server. A temporary root
// holds the game folder, and each test checks the folder's files, the requests the server logged,
// and the process's exit code and output.
class UpdateRunTest : public ::testing::Test {
  protected:
    // The game folder's name contains a space, so every run passes and uses a path with a space in
    // it.
    UpdateRunTest() : game(root / "game folder") {}

    // The fixed arguments come first and `extra` is appended after them; RunProcess returns the
    // exit code together with the captured output.
    testing::ProcessResult Update(const Strings& extra = {}) {
        Strings argv = {BRIGHTMOOR_UPDATE_PATH, "--server", server.BaseUrl(), "--dir", game.string(),
                        "--game-path", "bin\\game"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return testing::RunProcess(argv);
    }

    std::string Local(const std::string& listPath) const {
        // LocalPath maps a list path with backslashes onto the file under the game folder.
        return testing::ReadFile(LocalPath(game, listPath));
    }

    // Every file the release names holds the published content.
    void ExpectGameEquals(const std::vector<ReleaseFile>& files) const {
        // ASSERT stops at the first missing file; comparing inside EXPECT_TRUE keeps gtest from
        // printing multi-megabyte contents when they differ.
        for (const ReleaseFile& file : files) {
            ASSERT_TRUE(fs::exists(LocalPath(game, file.path))) << file.path;
            EXPECT_TRUE(Local(file.path) == file.content) << file.path;
        }
    }

    // The stamp the run stored; the tests expect the release's largest stamp after a success, and
    // 0.0 when none was written.
    double StoredStamp() const { return settings::ReadDataFile(game / "bin" / "data.dat"); }

    // Walks the whole game folder and reports whether any file name matches the staged-file
    // naming.
    bool AnyStagedFileLeft() const {
        for (const auto& entry : fs::recursive_directory_iterator(game)) {
            if (IsStagedFileName(entry.path().filename().string()))
                return true;
        }
        return false;
    }

    testing::TempFolder root;
    fs::path game;
    testing::ReleaseServer server;
};

// A release mixing CRLF text, noise, repeated bytes, names with spaces and an ampersand, an empty
// file, the game script and one large entry. Its largest stamp is 13.0.
std::vector<ReleaseFile> SmallRelease() {
    return {
        {"readme.txt", "Welcome to Brightmoor.\r\n", 10.0},
        {"data\\maps\\north.map", testing::NoiseBytes(200'000, 1), 10.0},
        {"data\\maps\\south.map", std::string(300'000, 's'), 11.0},
        {"data\\sounds\\tavern song.ogg", testing::NoiseBytes(50'000, 2), 12.0},
        {"data\\\xC3\xA9p\xC3\xA9" "e\\hilt & blade.dat", "steel", 10.0},
        {"empty.cfg", "", 10.0},
        {"bin\\game", "#!/bin/sh\necho game\n", 10.0},
        // Above the single-request threshold even compressed.
        {"data\\world.pak", testing::NoiseBytes(9'600'000, 3), 13.0},
    };
}

TEST_F(UpdateRunTest, AFreshFolderIsInstalledAndAnUnchangedRerunFetchesOnlyTheList) {
    const std::vector<ReleaseFile> release = SmallRelease();
    server.Publish(release);
    const testing::ProcessResult first = Update();
    ASSERT_EQ(first.exitCode, 0) << first.output;
    EXPECT_EQ(first.output, "Download complete, You may start the game\n");
    ExpectGameEquals(release);
    // 13.0 is the largest stamp in SmallRelease.
    EXPECT_EQ(StoredStamp(), 13.0);
    EXPECT_FALSE(AnyStagedFileLeft());
    // The large entry alone and first (it took the first small entry's place), the rest in one batch,
    // backslashes kept.
    EXPECT_EQ(server.Requests(),
              (Strings{"GET files.xml", "GET data/world.pak.bz2",
                       "POST data\\maps\\north.map.bz2*data\\maps\\south.map.bz2*"
                       "data\\sounds\\tavern song.ogg.bz2*bin\\game.bz2*data\\\xC3\xA9p\xC3\xA9" "e\\hilt & blade.dat.bz2*"
                       "empty.cfg.bz2*readme.txt.bz2"}));

    // Cleared so that only the second run's requests are compared.
    server.ClearRequests();
    const testing::ProcessResult second = Update();
    ASSERT_EQ(second.exitCode, 0) << second.output;
    EXPECT_EQ(second.output, "All files are up to date, You may start the game\n");
    // With every stamp and file unchanged, the rerun asks for the list alone.
    EXPECT_EQ(server.Requests(), Strings{"GET files.xml"});
}

TEST_F(UpdateRunTest, QuickFullCriticalAndOnceEntriesAreCheckedAsTheirKindSays) {
    // By their names, the fourth field marks the critical entry and the fifth the once entry.
    std::vector<ReleaseFile> release = {
        {"normal.txt", "normal", 5.0},
        {"critical.txt", "critical", 5.0, true},
        {"settings.ini", "defaults", 5.0, false, true},
    };
    server.Publish(release);
    ASSERT_EQ(Update().exitCode, 0);
    // The player changes all three files after the install.
    for (const char* name : {"normal.txt", "critical.txt", "settings.ini"})
        testing::WriteFile(game / name, "changed by the player");

    // Quick: the stamps are not newer, so only the critical file is compared, and repaired.
    server.ClearRequests();
    ASSERT_EQ(Update().exitCode, 0);
    EXPECT_EQ(Local("normal.txt"), "changed by the player");
    EXPECT_EQ(Local("critical.txt"), "critical");
    EXPECT_EQ(Local("settings.ini"), "changed by the player");
    EXPECT_EQ(server.Requests(), (Strings{"GET files.xml", "POST critical.txt.bz2"}));

    // Full: every file by digest, except a once file, which is never replaced once it exists.
    server.ClearRequests();
    ASSERT_EQ(Update({"--full-check"}).exitCode, 0);
    EXPECT_EQ(Local("normal.txt"), "normal");
    EXPECT_EQ(Local("settings.ini"), "changed by the player");
    EXPECT_EQ(server.Requests(), (Strings{"GET files.xml", "POST normal.txt.bz2"}));

    // A newer stamp fetches a file in quick mode; a missing once file is fetched again.
    release[0] = {"normal.txt", "normal, second edition", 6.0};
    server.Publish(release);
    fs::remove(game / "settings.ini");
    ASSERT_EQ(Update().exitCode, 0);
    EXPECT_EQ(Local("normal.txt"), "normal, second edition");
    EXPECT_EQ(Local("settings.ini"), "defaults");
    // 6.0 is now the release's largest stamp, and the run stored it.
    EXPECT_EQ(StoredStamp(), 6.0);
}

TEST_F(UpdateRunTest, AMissingObjectIsAskedForOnceMoreAndThenNamed) {
    const std::vector<ReleaseFile> release = {
        {"a.txt", "alpha", 1.0}, {"data\\b.txt", "beta", 1.0}, {"data\\c.txt", "gamma", 1.0}};
    server.Publish(release);
    // The server answers with a missing-object reply for b.txt once.
    server.AnswerMissing("data\\b.txt", 1);
    const testing::ProcessResult retried = Update();
    ASSERT_EQ(retried.exitCode, 0) << retried.output;
    ExpectGameEquals(release);
    // The second batch names b.txt and the entries after it, not a.txt, which had already arrived.
    EXPECT_EQ(server.Requests(), (Strings{"GET files.xml", "POST a.txt.bz2*data\\b.txt.bz2*data\\c.txt.bz2",
                                          "POST data\\b.txt.bz2*data\\c.txt.bz2"}));

    // Removes the game folder so the failing run starts from an empty folder.
    fs::remove_all(game);
    server.ClearRequests();
    // Two missing answers use up the one retry, so the run has to name the file.
    server.AnswerMissing("data\\b.txt", 2);
    const testing::ProcessResult failed = Update();
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_NE(failed.output.find("Unable to download...: data\\b.txt\nPath is case-sensitive - try to correct it.\n"),
              std::string::npos)
        << failed.output;
    EXPECT_EQ(Local("a.txt"), "alpha");
    EXPECT_FALSE(fs::exists(game / "data" / "b.txt"));
    EXPECT_FALSE(AnyStagedFileLeft());
    // A failed run stores no stamp, which reads back as 0.0.
    EXPECT_EQ(StoredStamp(), 0.0);
}

TEST_F(UpdateRunTest, ADigestMismatchFailsTheRunAndKeepsTheOldFileAndStamp) {
    std::vector<ReleaseFile> release = {{"a.txt", "alpha", 1.0}, {"b.txt", "beta", 1.0}};
    server.Publish(release);
    ASSERT_EQ(Update().exitCode, 0);
    release[0] = {"a.txt", "alpha, patched", 2.0};
    release[1] = {"b.txt", "beta, patched", 2.0};
    server.Publish(release);
    // The server sends another content for a.txt, while the list still carries the digest of
    // "alpha, patched".
    server.ReplaceObject("a.txt", testing::Compress("tampered"));
    const testing::ProcessResult result = Update();
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.output.find("a.txt: Hashes mismatch!"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("Could not update files\n"), std::string::npos) << result.output;
    EXPECT_EQ(Local("a.txt"), "alpha");
    // b.txt is replaced even though the run fails on a.txt.
    EXPECT_EQ(Local("b.txt"), "beta, patched");
    EXPECT_EQ(StoredStamp(), 1.0);
}

TEST_F(UpdateRunTest, AnErrorPageInPlaceOfTheListFailsTheRun) {
    const testing::ProcessResult result = testing::RunProcess(
        {BRIGHTMOOR_UPDATE_PATH, "--server", server.BaseUrl() + "nothing/here/", "--dir", game.string(),
         "--game-path", "game"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.output.find("Unable to download...: " + server.BaseUrl() + "nothing/here/files.xml: HTTP 404"),
              std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("Could not update files"), std::string::npos);
}

TEST_F(UpdateRunTest, AFolderThatIsASymbolicLinkIsNeitherWrittenThroughNorFollowed) {
    const std::vector<ReleaseFile> release = {{"a.txt", "alpha", 1.0}, {"data\\maps\\b.txt", "beta", 1.0}};
    server.Publish(release);
    const fs::path elsewhere = root / "elsewhere";
    fs::create_directories(elsewhere);
    fs::create_directories(game);
    // The data folder of the game is a symbolic link pointing outside the game folder.
    fs::create_directory_symlink(elsewhere, game / "data");
    const testing::ProcessResult result = Update();
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(
        result.output.find("A folder on this path is a symbolic link; nothing is written through it: data"),
        std::string::npos)
        << result.output;
    // Nothing was written through the link into its target.
    EXPECT_TRUE(testing::FilesIn(elsewhere).empty());
    EXPECT_EQ(StoredStamp(), 0.0);
}

// The box of a transport failure carries libcurl's words, not an empty text.
TEST_F(UpdateRunTest, ATransportFailureIsToldInTheFailureBox) {
    // A port that was free a moment ago: nothing listens there.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zero-initialised, so the port is 0 and bind lets the kernel pick a free one.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // getsockname reads back the port the kernel chose; closing the socket leaves nothing
    // listening there, so a connection is refused.
    ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ::close(probe);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
    const testing::ProcessResult result = testing::RunProcess(
        {BRIGHTMOOR_UPDATE_PATH, "--server", url, "--dir", game.string(), "--game-path", "game"});
    EXPECT_EQ(result.exitCode, 1);
    const std::string caption = "Unable to download...: ";
    const std::size_t box = result.output.find(caption);
    ASSERT_NE(box, std::string::npos) << result.output;
    const std::string text =
        result.output.substr(box + caption.size(), result.output.find('\n', box) - box - caption.size());
    // "onnect" matches libcurl's connection messages whether they start with a capital letter or
    // not.
    EXPECT_NE(text.find("onnect"), std::string::npos) << result.output;
}

TEST_F(UpdateRunTest, EntriesThatDifferOnlyInLetterCaseAreNamedInAWarning) {
    const std::vector<ReleaseFile> release = {{"Data\\A.txt", "first", 1.0}, {"data\\a.txt", "second", 1.0}};
    server.Publish(release);
    const testing::ProcessResult result = Update();
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("Warning: data\\a.txt differs from Data\\A.txt only in letter case"),
              std::string::npos)
        << result.output;
    // The first entry listed is kept; the second, differing only in letter case, is named in the
    // warning and not written.
    EXPECT_EQ(Local("Data\\A.txt"), "first");
    // No lower-case data folder is created next to Data.
    EXPECT_FALSE(fs::exists(game / "data"));
}

// More tiny files than one batch may name: the run asks for them in several requests, none above the
// name limit, and gets every one.
TEST_F(UpdateRunTest, AReleaseOfMoreFilesThanABatchMayNameArrivesInSeveralBatches) {
    std::vector<ReleaseFile> release;
    // kBatchNameLimit + 50 entries, each 37 bytes of one letter chosen by i % 26.
    for (std::size_t i = 0; i < kBatchNameLimit + 50; ++i)
        release.push_back(
            {"tiny\\" + std::to_string(i) + ".txt", std::string(37, 'a' + static_cast<char>(i % 26)), 1.0});
    server.Publish(release);
    const testing::ProcessResult result = Update();
    const Strings requests = server.Requests();
    ASSERT_EQ(result.exitCode, 0) << result.output;
    ExpectGameEquals(release);
    // The list, one full batch and one batch with the remaining 50 entries.
    ASSERT_EQ(requests.size(), 3u);
    for (std::size_t i = 1; i < requests.size(); ++i) {
        // Names in a batch request are separated by '*', so there is one more name than
        // separators.
        const auto names = std::count(requests[i].begin(), requests[i].end(), '*') + 1;
        EXPECT_EQ(names, i == 1 ? static_cast<std::ptrdiff_t>(kBatchNameLimit) : 50);
    }
}

TEST_F(UpdateRunTest, TheLauncherFileIsReplacedInAFolderWithAnAwkwardName) {
    // A folder name with a quote and a shell command substitution; the "pwned" checks below show
    // no shell ever ran the name.
    game = root / "it's $(touch pwned) a game";
    const std::vector<ReleaseFile> release = {{"data.txt", "data", 1.0}};
    // The second argument publishes a launcher file alongside the release.
    server.Publish(release, ReleaseFile{"launcher", "#!/bin/sh\necho new launcher\n"});
    testing::WriteFile(game / "launcher", "#!/bin/sh\necho old launcher\n");
    // A mode other than the default, so the check below shows that replacing the launcher keeps
    // it.
    fs::permissions(game / "launcher", fs::perms(0750));
    const testing::ProcessResult result = Update();
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(Local("launcher"), "#!/bin/sh\necho new launcher\n");
    EXPECT_EQ(fs::status(game / "launcher").permissions(), fs::perms(0750));
    EXPECT_EQ(Local("data.txt"), "data");
    // No replacement file is left beside the launcher.
    EXPECT_FALSE(fs::exists(game / "launcher.new"));
    EXPECT_FALSE(fs::exists(root / "pwned"));
    EXPECT_FALSE(fs::exists("pwned"));

    // Current now: the next run leaves it alone.
    server.ClearRequests();
    ASSERT_EQ(Update().exitCode, 0);
    EXPECT_EQ(server.Requests(), Strings{"GET files.xml"});
}

TEST_F(UpdateRunTest, ARunKilledMidDownloadLeavesNoHalfFileAndTheNextRunRepairsEverything) {
    std::vector<ReleaseFile> release = SmallRelease();
    server.Publish(release);
    ASSERT_EQ(Update().exitCode, 0);
    for (ReleaseFile& file : release) {
        // Every content changes and every stamp becomes 20.0, so every entry is due again.
        file.content += " v2";
        file.timestamp = 20.0;
    }
    server.Publish(release);
    // The server stops sending world.pak after 4,000,000 bytes, which holds the run partway
    // through the large entry.
    server.StallObjectAfter("data\\world.pak", 4'000'000);
    const std::string oldWorld = Local("data\\world.pak");

    const std::string binary = BRIGHTMOOR_UPDATE_PATH, url = server.BaseUrl(), dir = game.string();
    // Built by hand because the run has to be killed while it is still going; posix_spawn takes
    // non-const pointers and the strings stay alive for its call.
    std::vector<char*> argv = {const_cast<char*>(binary.c_str()), const_cast<char*>("--server"),
                               const_cast<char*>(url.c_str()), const_cast<char*>("--dir"),
                               const_cast<char*>(dir.c_str()), const_cast<char*>("--game-path"),
                               const_cast<char*>("bin\\game"), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, binary.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    // Wait until the large object is half-way through, then kill the run without warning.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Waits up to 20 seconds for a staged file to appear, then another 200 ms so bytes are written
    // into it before the kill.
    while (!AnyStagedFileLeft() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    // The interrupted download never took the old world.pak's place.
    EXPECT_EQ(Local("data\\world.pak"), oldWorld);

    // npos lifts the stall, so the next run can fetch the whole object.
    server.StallObjectAfter("data\\world.pak", std::string::npos);
    const testing::ProcessResult rerun = Update();
    ASSERT_EQ(rerun.exitCode, 0) << rerun.output;
    ExpectGameEquals(release);
    EXPECT_FALSE(AnyStagedFileLeft());
    // 20.0 is the largest stamp of the updated release.
    EXPECT_EQ(StoredStamp(), 20.0);
}

// Runs with the publisher's key: lists as a signing publisher writes them, signed in the test.
class SignedRunTest : public UpdateRunTest {
  protected:
    // The lists carry each entry's sha256 and length, as a signing publisher's lists do.
    SignedRunTest() { server.ListContentDigests(true); }

    // Publishes `files` with the list signed as release `number`; returns the list served.
    std::string PublishSigned(const std::vector<ReleaseFile>& files, std::uint64_t number,
                              const std::optional<ReleaseFile>& self = {}) {
        // The signed text replaces the plain list that Publish served.
        server.Publish(files, self);
        server.ServeList(publisher.Sign(server.ListText(), number));
        return server.ListText();
    }

    testing::ProcessResult UpdateSigned(Strings extra = {}) {
        // The key option is put ahead of any caller's extra arguments.
        extra.insert(extra.begin(), {"--public-key", publisher.PublicKeyBase64()});
        return Update(extra);
    }

    // Joins data.dat and release.dat, with "-" for a missing file and "|" after each one, so a
    // check sees a changed, new or removed state file.
    std::string StateFiles() const {
        std::string bytes;
        for (const char* name : {"data.dat", "release.dat"}) {
            // The error_code overload makes an unreadable path count as missing instead of
            // throwing.
            std::error_code error;
            bytes += fs::exists(game / "bin" / name, error) ? testing::ReadFile(game / "bin" / name) : "-";
            bytes += "|";
        }
        return bytes;
    }

    testing::TestKey publisher;
};

TEST_F(SignedRunTest, ASignedReleaseInstallsAndEveryRefusedListWritesNothing) {
    const std::vector<ReleaseFile> first = {{"a.txt", "alpha", 1.0}, {"bin\\game", "game", 1.0}};
    const std::string release1 = PublishSigned(first, 1);
    ASSERT_EQ(UpdateSigned().exitCode, 0);
    const std::vector<ReleaseFile> second = {{"a.txt", "alpha 2", 2.0}, {"bin\\game", "game", 1.0}};
    PublishSigned(second, 2);
    const testing::ProcessResult installed = UpdateSigned();
    ASSERT_EQ(installed.exitCode, 0) << installed.output;
    ExpectGameEquals(second);
    EXPECT_EQ(StoredStamp(), 2.0);
    // Taken after release 2, so each refused case below can be compared against it.
    const std::string stateAfter2 = StateFiles();
    EXPECT_EQ(testing::ReadFile(game / "bin" / "release.dat").substr(0, 8),
              std::string("\x02\0\0\0\0\0\0\0", 8));

    const std::vector<ReleaseFile> third = {{"a.txt", "alpha 3", 3.0}, {"bin\\game", "game", 1.0}};
    // A second key that is not the publisher's.
    const testing::TestKey stranger;
    struct Case {
        const char* name;
        std::function<std::string()> list;
        const char* message;
    };
    const Case cases[] = {
        {"unsigned",
         [&] {
             server.Publish(third);
             return server.ListText();
         },
         "The update list is not signed by the publisher."},
        {"signed by another key",
         [&] {
             server.Publish(third);
             return stranger.Sign(server.ListText(), 3);
         },
         "The update list's signature does not match the publisher's key."},
        {"the older release replayed as it was", [&] { return release1; },
         "The update list is an older release than one this game folder already has."},
        {"the folder's release number with other content",
         [&] {
             server.Publish(third);
             // Same number as the folder's release, but signed over the third release's content.
             return publisher.Sign(server.ListText(), 2);
         },
         "The update list repeats a release this game folder already has, with other content."},
        {"expired",
         [&] {
             server.Publish(third);
             return publisher.Sign(server.ListText(), 3, 1'000'000'000);
         },
         "The update list has expired."},
        {"an entry without sha256 and length",
         [&] {
             // Digests are off for this one publish and on again afterwards, so the cases that
             // follow are unaffected.
             server.ListContentDigests(false);
             server.Publish(third);
             server.ListContentDigests(true);
             return publisher.Sign(server.ListText(), 3);
         },
         "An entry of the signed update list has no sha256 or length."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.ServeList(c.list());
        server.ClearRequests();
        const testing::ProcessResult refused = UpdateSigned();
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_NE(refused.output.find(std::string("Update refused: ") + c.message), std::string::npos)
            << refused.output;
        // Each refusal happens after the list is fetched and before any object is asked for.
        EXPECT_EQ(server.Requests(), Strings{"GET files.xml"});
        ExpectGameEquals(second);
        // Neither state file changes or appears on a refusal.
        EXPECT_EQ(StateFiles(), stateAfter2);
    }

    // Without the key the launcher takes what it is given, as it always did.
    server.Publish(third);
    // The plain Update passes no key, and the unsigned list is taken.
    ASSERT_EQ(Update().exitCode, 0);
    ExpectGameEquals(third);
}

TEST_F(SignedRunTest, EveryFileIsHeldToItsSignedSha256AndLengthTheLauncherImageToo) {
    const ReleaseFile oldLauncher{"launcher", "#!/bin/sh\necho old launcher\n"};
    const ReleaseFile newLauncher{"launcher", "#!/bin/sh\necho new launcher\n"};
    testing::WriteFile(game / "launcher", oldLauncher.content);
    const std::vector<ReleaseFile> files = {{"a.txt", "alpha", 1.0}, {"b.txt", "beta", 1.0}};
    struct Case {
        const char* name;
        std::function<std::string(std::string)> changeList;
        std::function<void()> changeServer;
        const char* box;
        const ReleaseFile& launcherAfter;
    };
    // Replaces the first occurrence of `from`; each case picks a digest that appears in the list.
    const auto replaced = [](std::string list, const std::string& from, const std::string& to) {
        list.replace(list.find(from), from.size(), to);
        return list;
    };
    const auto unchanged = [](std::string list) { return list; };
    const Case cases[] = {
        {"the launcher image's sha256 differs, its MD5 is right",
         [&](std::string list) {
             // Only the launcher's sha256 in the list changes, so its MD5 still matches and the
             // sha256 check alone catches it.
             return replaced(list, DigestToHex(Sha256Of(newLauncher.content)), DigestToHex(Sha256Of("x")));
         },
         [] {}, "launcher: Hashes mismatch!", oldLauncher},
        // Content with another SHA-256 and the same MD5 cannot be made here; the list says so instead.
        {"a file's sha256 differs, its MD5 is right",
         [&](std::string list) {
             return replaced(list, DigestToHex(Sha256Of("alpha")), DigestToHex(Sha256Of("other")));
         },
         [] {}, "a.txt: Hashes mismatch!", newLauncher},
        {"a file decodes past its length", unchanged,
         [&] { server.ReplaceObject("a.txt", testing::Compress(std::string(40'000'000, 'a'))); },
         "a.txt: Hashes mismatch!", newLauncher},
    };
    // Each case signs its list with the next release number.
    std::uint64_t number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.Publish(files, newLauncher);
        c.changeServer();
        server.ServeList(publisher.Sign(c.changeList(server.ListText()), ++number));
        // The launcher option names the game folder's launcher file, so its image is checked and
        // replaced too.
        const testing::ProcessResult result = UpdateSigned({"--launcher", "launcher"});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.output.find(c.box), std::string::npos) << result.output;
        // In the first case the launcher keeps its old content; in the others it was replaced even
        // though the run then failed.
        EXPECT_EQ(Local("launcher"), c.launcherAfter.content);
        EXPECT_FALSE(fs::exists(game / "a.txt"));
        EXPECT_FALSE(fs::exists(game / "bin" / "data.dat"));
        // The failed file leaves no staged copy behind.
        EXPECT_FALSE(AnyStagedFileLeft());
    }
}

TEST_F(SignedRunTest, WithoutPublicKeyOptionTheLauncherFilesOwnKeyIsUsed) {
    settings::SettingsTexts texts;
    texts.serverUrl = server.BaseUrl();
    texts.gamePath = "bin\\game";
    texts.publicKey = publisher.PublicKeyBase64();
    testing::WriteFile(game / "launcher", "#!/bin/sh\n");
    // The settings, including the publisher's key, are written into the launcher file that the run
    // reads.
    testing::WriteSettingsInto(game / "launcher", texts);

    const testing::TestKey stranger;
    server.Publish({{"a.txt", "alpha", 1.0}});
    // Signed by another key, so only the key from the launcher file can cause this refusal.
    server.ServeList(stranger.Sign(server.ListText(), 1));
    const testing::ProcessResult refused = Update({"--launcher", "launcher"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.output.find("Update refused: The update list's signature does not match"),
              std::string::npos)
        << refused.output;
    EXPECT_FALSE(fs::exists(game / "a.txt"));

    // Signed by the publisher, the same list is accepted with no key option given.
    PublishSigned({{"a.txt", "alpha", 1.0}}, 1);
    ASSERT_EQ(Update({"--launcher", "launcher"}).exitCode, 0);
    EXPECT_EQ(Local("a.txt"), "alpha");
}

}  // namespace
}  // namespace brightmoor::engine
