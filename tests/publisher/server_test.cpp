// download.php and the static objects, served by both recipes, answered as the launcher relies on.

#include <gtest/gtest.h>

#include <sstream>

#include "engine/transfer/bz2_compress.h"
#include "recipe_server.h"
#include "release_builder.h"
#include "support/temp_folder.h"

namespace brightmoor::testing {
namespace {

namespace fs = std::filesystem;

class ServerTest : public ::testing::TestWithParam<Recipe> {
  protected:
    static void SetUpTestSuite() {
        folder_ = new TempFolder("brightmoor-server");
        const fs::path game = folder_->Path() / "game";
        WriteFile(game / "a.txt", "first file");
        WriteFile(game / "dir/b c.txt", std::string(200'000, 'b'));
        WriteFile(game / "ünï/x&y.txt", "third");
        publisher::BuildOptions options;
        options.gameFolder = game;
        options.releaseFolder = folder_->Path() / "release";
        std::ostringstream notes;
        publisher::BuildRelease(options, notes);
        // An object outside the release and a link inside it that leads there.
        WriteFile(folder_->Path() / "outside.bz2", engine::Bz2Compress("secret", 6, 9, 0, 0));
        fs::create_symlink(folder_->Path() / "outside.bz2", folder_->Path() / "release" / "link.bz2");
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }

    void SetUp() override {
        server_ =
            std::make_unique<RecipeServer>(GetParam(), Release(), folder_->Path() / RecipeName(GetParam()));
    }
    void TearDown() override { server_.reset(); }

    static fs::path Release() { return folder_->Path() / "release"; }
    static std::string Object(const std::string& path) { return ReadFile(Release() / (path + ".bz2")); }
    HttpReply Batch(const std::string& names) {
        return HttpPost(server_->Url() + "download.php", BatchBody(names));
    }

    static TempFolder* folder_;
    std::unique_ptr<RecipeServer> server_;
};
TempFolder* ServerTest::folder_ = nullptr;

TEST_P(ServerTest, BatchReturnsTheObjectsBackToBackInRequestOrder) {
    const HttpReply reply = Batch("ünï\\x&y.txt.bz2*a.txt.bz2*dir\\b c.txt.bz2");
    EXPECT_EQ(reply.status, 200);
    EXPECT_TRUE(reply.body == Object("ünï/x&y.txt") + Object("a.txt") + Object("dir/b c.txt"));
}

TEST_P(ServerTest, MissingObjectEndsTheReplyWithItsName) {
    const HttpReply reply = Batch("a.txt.bz2*dir\\gone.txt.bz2*dir\\b c.txt.bz2");
    EXPECT_TRUE(reply.body == Object("a.txt") + "Missing dir\\gone.txt.bz2") << reply.body.size();
}

TEST_P(ServerTest, BadRequestsGet400AndNoFileContent) {
    // 64 MiB of separators compress to about a hundred bytes.
    const std::string bomb = BatchBody(std::string(64 * 1024 * 1024, '*'));
    std::string tooMany;
    for (int i = 0; i <= 100'000; ++i)
        tooMany += (i ? "*" : "") + std::string("a.txt.bz2");
    const struct {
        const char* name;
        std::string body;
    } cases[] = {
        {"parent folder", BatchBody("..\\..\\etc\\passwd.bz2")},
        {"parent folder after a good name", BatchBody("a.txt.bz2*dir/../../outside.bz2")},
        {"absolute path", BatchBody("/etc/passwd.bz2")},
        {"absolute with backslash", BatchBody("\\etc\\passwd.bz2")},
        {"drive letter", BatchBody("C:\\x.bz2")},
        {"link out of the release", BatchBody("link.bz2")},
        {"not an object", BatchBody("files.xml")},
        {"no .bz2", BatchBody("a.txt")},
        {"empty name", BatchBody("a.txt.bz2**a.txt.bz2")},
        {"too many names", BatchBody(tooMany)},
        {"bzip2 bomb", bomb},
        {"not bzip2", "files=hello"},
        {"no files field", "other=1"},
        {"empty body", ""},
    };
    for (const auto& testCase : cases) {
        const HttpReply reply = HttpPost(server_->Url() + "download.php", testCase.body);
        EXPECT_EQ(reply.status, 400) << testCase.name << ": " << reply.body;
        EXPECT_EQ(reply.body.find("BZh"), std::string::npos) << testCase.name;
        EXPECT_EQ(reply.body.find("secret"), std::string::npos) << testCase.name;
        EXPECT_EQ(reply.body.find('\n'), reply.body.size() - 1) << testCase.name << ": one line";
    }
}

TEST_P(ServerTest, ListAndObjectsAreServedAsStoredAndNothingElse) {
    const HttpReply list = HttpGet(server_->Url() + "files.xml");
    EXPECT_EQ(list.status, 200);
    EXPECT_EQ(list.body, ReadFile(Release() / "files.xml"));
    // The launcher's escaping: UTF-8 percent-encoded, "/" kept between folders.
    const HttpReply object = HttpGet(server_->Url() + "%C3%BCn%C3%AF/x%26y.txt.bz2");
    EXPECT_EQ(object.status, 200);
    EXPECT_TRUE(object.body == Object("ünï/x&y.txt"));
    EXPECT_EQ(HttpGet(server_->Url() + "dir/b%20c.txt.bz2").body, Object("dir/b c.txt"));
    EXPECT_EQ(HttpGet(server_->Url() + ".publish.lock").status, 404);
    EXPECT_EQ(HttpGet(server_->Url() + "dir/nothing.bz2").status, 404);
}

INSTANTIATE_TEST_SUITE_P(Recipes, ServerTest, ::testing::Values(Recipe::Local, Recipe::Nginx),
                         [](const auto& info) { return std::string(RecipeName(info.param)); });

}  // namespace
}  // namespace brightmoor::testing
