// One whole run of the launcher's window on a real display (Xvfb) against the local update server:
// the game folder ends equal to the release, both buttons end enabled, and a picture of the window is
// saved. Message boxes of the run are answered (recorded) by the test.

#include <gtest/gtest.h>

#include <algorithm>

#include <QSignalSpy>
#include <QTest>

#include "support/release_server.h"
#include "support/test_signing.h"
#include "window_fixture.h"

namespace brightmoor::window {
namespace {

std::string Bytes(std::size_t size, char seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(seed + (i * 131) % 251);
    return bytes;
}

TEST(EndToEndTest, TheWindowBringsTheGameFolderToTheRelease) {
    testing::ReleaseServer server;
    const std::vector<testing::ReleaseFile> release = {
        {"bin\\game", "#!/bin/sh\necho ran\n", 3.0},
        {"data\\maps\\moor land.bin", Bytes(3 << 20, 'm'), 5.0},
        {"data\\text\\readme.txt", "Brightmoor\n", 4.0},
        {"config.ini", "[game]\n", 2.0},
    };
    server.Publish(release);
    server.AddPage("news.html",
                   "<html><body style='background:#1b2130;color:#ecd296'><h1>News</h1></body></html>");

    testing::WindowFixture fixture;
    settings::SettingsTexts texts = testing::QuietSettings();
    texts.serverUrl = server.BaseUrl();
    texts.newsUrl = server.BaseUrl() + "news.html";
    // The first run starts at creation; its end is reported through the event loop, so the spy that
    // waits for it can be connected afterwards.
    TMainForm& form = fixture.Make(texts, true, true);
    TMainFormFG& fg = fixture.Foreground();
    QSignalSpy finished(&fg, &TMainFormFG::runFinished);
    form.ShowCentred();
    ASSERT_TRUE(finished.wait(60000));
    // The news page comes on its own time; the picture is taken once it is there (or without it).
    QTest::qWaitFor([&] { return fg.NewsLoaded(); }, 10000);
    QTest::qWait(300);

    for (const testing::ReleaseFile& file : release) {
        std::string path = file.path;
        std::replace(path.begin(), path.end(), '\\', '/');
        EXPECT_EQ(testing::ReadFile(fixture.LauncherFolder() / path), file.content) << path;
    }
    EXPECT_TRUE(fg.Controls().StartBtn->Enabled());
    EXPECT_TRUE(fg.Controls().FullCheckBtn->Enabled());
    EXPECT_EQ(fg.Controls().lblStatus->Text(), "Download complete, You may start the game");
    for (const testing::ShownBox& box : fixture.boxes.Boxes())
        ADD_FAILURE() << "box: " << box.caption << ": " << box.text;

    const std::filesystem::path picture = fixture.temp.Path() / "window.png";
    ASSERT_TRUE(form.grab().save(QString::fromStdString(picture.string())));
    EXPECT_GT(std::filesystem::file_size(picture), 10000u);
}

TEST(EndToEndTest, WithAPublicKeyTheWindowTakesOnlyWhatItsPublisherSigned) {
    testing::ReleaseServer server;
    server.ListContentDigests(true);
    const std::vector<testing::ReleaseFile> release = {{"bin\\game", "#!/bin/sh\necho ran\n", 3.0},
                                                       {"data\\readme.txt", "Brightmoor\n", 4.0}};
    server.Publish(release);
    const testing::TestKey publisher;
    const testing::TestKey attacker;
    server.ServeList(attacker.Sign(server.ListText(), 9));

    testing::WindowFixture fixture;
    settings::SettingsTexts texts = testing::QuietSettings();
    texts.serverUrl = server.BaseUrl();
    texts.publicKey = publisher.PublicKeyBase64();
    TMainForm& form = fixture.Make(texts, true, true);
    TMainFormFG& fg = fixture.Foreground();
    QSignalSpy finished(&fg, &TMainFormFG::runFinished);
    form.ShowCentred();
    ASSERT_TRUE(finished.wait(60000));

    EXPECT_FALSE(std::filesystem::exists(fixture.LauncherFolder() / "data"));
    EXPECT_FALSE(std::filesystem::exists(fixture.LauncherFolder() / "bin" / "game"));
    EXPECT_EQ(fg.Controls().lblStatus->Text(), "Could not update files");
    const auto boxes = fixture.boxes.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Update refused");
    EXPECT_EQ(boxes[0].text,
              "The update list's signature does not match the publisher's key. Nothing was installed.");
    EXPECT_TRUE(fg.Controls().FullCheckBtn->Enabled());
}

}  // namespace
}  // namespace brightmoor::window
