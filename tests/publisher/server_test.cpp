// download.php and the static objects, served by both recipes, answered as the launcher relies on.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>
#include <sstream>
#include <thread>

#include "engine/transfer/bz2_compress.h"
#include "recipe_server.h"
#include "release_builder.h"
#include "support/temp_folder.h"

namespace brightmoor::testing {
namespace {

namespace fs = std::filesystem;

class ServerTest : public ::testing::TestWithParam<Recipe> {
  protected:
    // Builds the release once for the whole suite, shared by both recipes; each test starts its
    // own server on it. folder_ is created here and deleted in TearDownTestSuite.
    static void SetUpTestSuite() {
        folder_ = new TempFolder("brightmoor-server");
        const fs::path game = folder_->Path() / "game";
        WriteFile(game / "a.txt", "first file");
        WriteFile(game / "dir/b c.txt", std::string(200'000, 'b'));
        WriteFile(game / "ünï/x&y.txt", "third");
        // "%", "?", "#", ";" and "=" all have special meaning in addresses.
        WriteFile(game / "odd/100% sure?#;=.txt", "characters that addresses escape");
        // An object of a megabyte that bzip2 cannot shrink, for replies that fill the socket buffers.
        std::mt19937 generator(7);
        std::string noise(1 << 20, '\0');
        for (char& c : noise)
            c = static_cast<char>(generator());
        WriteFile(game / "noise.bin", noise);
        publisher::BuildOptions options;
        options.gameFolder = game;
        options.releaseFolder = folder_->Path() / "release";
        std::ostringstream notes;
        publisher::BuildRelease(options, notes);
        // An object outside the release and a link inside it that leads there.
        WriteFile(folder_->Path() / "outside.bz2", engine::Bz2Compress("secret", 6, 9, 0, 0));
        // Two links inside the release that lead outside it: one to a file, one to a folder.
        fs::create_symlink(folder_->Path() / "outside.bz2", folder_->Path() / "release" / "link.bz2");
        WriteFile(folder_->Path() / "elsewhere/x.bz2", engine::Bz2Compress("secret", 6, 9, 0, 0));
        fs::create_symlink(folder_->Path() / "elsewhere", folder_->Path() / "release" / "linkdir");
        // Files that are no part of a release but could be put into its folder.
        WriteFile(Release() / "t.php", "<?php echo 'script ran';");
        WriteFile(Release() / "notes.txt", "operator notes");
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }

    // Starts a new server for each test. Its work folder is named after the recipe, so the two
    // recipes keep separate state.
    void SetUp() override {
        server_ =
            std::make_unique<RecipeServer>(GetParam(), Release(), folder_->Path() / RecipeName(GetParam()));
    }
    void TearDown() override { server_.reset(); }

    static fs::path Release() { return folder_->Path() / "release"; }
    // Reads the published object for a game path given with "/".
    static std::string Object(const std::string& path) { return ReadFile(Release() / (path + ".bz2")); }
    // Posts the names, already joined by "*", as a batch request to download.php.
    HttpReply Batch(const std::string& names) {
        return HttpPost(server_->Url() + "download.php", BatchBody(names));
    }

    static TempFolder* folder_;
    std::unique_ptr<RecipeServer> server_;
};
TempFolder* ServerTest::folder_ = nullptr;

// The reply is the raw objects back to back with nothing between them, in the order asked. The
// names use the list's "\\".
TEST_P(ServerTest, BatchReturnsTheObjectsBackToBackInRequestOrder) {
    const HttpReply reply = Batch("ünï\\x&y.txt.bz2*a.txt.bz2*dir\\b c.txt.bz2");
    EXPECT_EQ(reply.status, 200);
    EXPECT_TRUE(reply.body == Object("ünï/x&y.txt") + Object("a.txt") + Object("dir/b c.txt"));
}

// The object before the missing name is sent, then the reply ends with "Missing " and that name.
// The object after it is not sent.
TEST_P(ServerTest, MissingObjectEndsTheReplyWithItsName) {
    const HttpReply reply = Batch("a.txt.bz2*dir\\gone.txt.bz2*dir\\b c.txt.bz2");
    EXPECT_TRUE(reply.body == Object("a.txt") + "Missing dir\\gone.txt.bz2") << reply.body.size();
}

TEST_P(ServerTest, BadRequestsGet400AndNoFileContent) {
    // 64 MiB of separators compress to about a hundred bytes.
    const std::string bomb = BatchBody(std::string(64 * 1024 * 1024, '*'));
    std::string tooMany;
    // 100,001 copies of a valid name joined by "*".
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
    // Each case must get 400 with no "BZh" bzip2 header and nothing of the secret. The body must
    // be one line whose first newline is its last byte.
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
    // A name that is neither the list nor an object gets 404.
    EXPECT_EQ(HttpGet(server_->Url() + ".publish.lock").status, 404);
    EXPECT_EQ(HttpGet(server_->Url() + "dir/nothing.bz2").status, 404);
}

TEST_P(ServerTest, BatchesOfAnyLengthAndNamesAreSentByteForByte) {
    // Joins `times` copies of the name with "*", as a batch names them.
    const auto repeated = [](const std::string& name, int times) {
        std::string joined;
        for (int i = 0; i < times; ++i)
            joined += (i ? "*" : "") + name;
        return joined;
    };
    // Concatenates copies with no separator, as the reply carries them.
    const auto times = [](const std::string& bytes, int count) {
        std::string joined;
        for (int i = 0; i < count; ++i)
            joined += bytes;
        return joined;
    };
    // Shaped like an nginx server-side include command; the reply must carry it as literal text.
    const std::string includeLike = "x<!--# echo var=\"date_local\" -->.bz2";
    const struct {
        const char* name;
        std::string names;
        std::string expected;
    } cases[] = {
        {"characters that addresses escape", "odd\\100% sure?#;=.txt.bz2*a.txt.bz2",
         Object("odd/100% sure?#;=.txt") + Object("a.txt")},
        // nginx sends batches of up to 4,096 objects; PHP streams longer ones.
        {"longest batch nginx sends", repeated("a.txt.bz2", 4096), times(Object("a.txt"), 4096)},
        {"one object more", repeated("a.txt.bz2", 4097), times(Object("a.txt"), 4097)},
        {"one object more, then a missing one", repeated("a.txt.bz2", 4097) + "*gone.bz2",
         times(Object("a.txt"), 4097) + "Missing gone.bz2"},
        {"missing name that reads as an include command", "a.txt.bz2*" + includeLike,
         Object("a.txt") + "Missing " + includeLike},
        {"missing name with a line break", "a.txt.bz2*two\nlines.bz2",
         Object("a.txt") + "Missing two\nlines.bz2"},
    };
    for (const auto& testCase : cases) {
        const HttpReply reply = Batch(testCase.names);
        EXPECT_EQ(reply.status, 200) << testCase.name;
        EXPECT_TRUE(reply.body == testCase.expected)
            << testCase.name << ": " << reply.body.size() << " bytes, expected " << testCase.expected.size();
    }
}

// Links leading out of the release, a PHP script, paths below a file, a plain file and
// download.php itself are each fetched by GET. Every one must get an error status and carry none
// of the three marker texts.
TEST_P(ServerTest, OnlyTheListAndTheObjectsOfTheReleaseFolderAreServed) {
    const std::string secret = engine::Bz2Compress("secret", 6, 9, 0, 0);
    for (const char* path : {"link.bz2", "linkdir/x.bz2", "t.php", "t.php/x.bz2", "t.php/files.xml",
                             "notes.txt", "download.php"}) {
        const HttpReply reply = HttpGet(server_->Url() + path);
        EXPECT_GE(reply.status, 400) << path;
        EXPECT_EQ(reply.body.find(secret), std::string::npos) << path;
        EXPECT_EQ(reply.body.find("script ran"), std::string::npos) << path;
        EXPECT_EQ(reply.body.find("operator notes"), std::string::npos) << path;
    }
}

// Both kinds of reply must carry "no-cache" and a validator, either ETag or Last-Modified, so a
// cache has to ask again.
TEST_P(ServerTest, CachesMustAskAgainForTheListAndTheObjects) {
    for (const char* path : {"files.xml", "dir/b%20c.txt.bz2"}) {
        const HttpReply reply = HttpGet(server_->Url() + path);
        EXPECT_EQ(reply.status, 200) << path;
        EXPECT_NE(reply.Header("Cache-Control").find("no-cache"), std::string::npos) << path;
        EXPECT_TRUE(!reply.Header("ETag").empty() || !reply.Header("Last-Modified").empty()) << path;
    }
}

TEST_P(ServerTest, SeparatorBombIsRefusedWithinAFewMegabytes) {
    // Just under the list's byte limit, so that only the count of names can stop it: 16 million
    // empty names from a request of about a hundred bytes.
    const std::string body = BatchBody(std::string(16 * 1024 * 1024 - 1, '*'));
    HttpReply reply;
    // The reply is assigned inside the lambda so that its status can be checked after the
    // measurement.
    const std::uint64_t grown =
        server_->PhpPeakBytesDuring([&] { reply = HttpPost(server_->Url() + "download.php", body); });
    EXPECT_EQ(reply.status, 400) << reply.body;
    // PHP's memory may grow by less than 8 MiB, so the refusal has to come before millions of
    // names are held at once.
    EXPECT_LT(grown, 8u * 1024 * 1024);
}

// A connection from its own loopback address (the server limits connections per address) that sends
// a batch request for megabytes of objects and never reads the reply.
class NonReader {
  public:
    NonReader(const std::string& url, int index, const std::string& body) {
        const auto colon = url.rfind(':');
        const int port = std::stoi(url.substr(colon + 1));
        socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // A 4 KiB receive buffer makes the kernel stop taking reply bytes early.
        const int smallBuffer = 4096;
        ::setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &smallBuffer, sizeof smallBuffer);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        // Binds to 127.0.0.(2 + index), so each non-reader comes from a different address; index 0
        // gives 127.0.0.2.
        address.sin_addr.s_addr = htonl(0x7f000000u + 2 + static_cast<unsigned>(index));
        if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("bind");
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("connect");
        const std::string request =
            "POST /download.php HTTP/1.1\r\nHost: 127.0.0.1\r\n"
            "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
            std::to_string(body.size()) + "\r\n\r\n" + body;
        // MSG_NOSIGNAL makes a closed connection return an error instead of raising SIGPIPE. A
        // short send throws.
        if (::send(socket_, request.data(), request.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(request.size()))
            throw std::runtime_error("send");
    }
    // Closing the socket on destruction ends the connection.
    ~NonReader() { ::close(socket_); }
    NonReader(const NonReader&) = delete;
    NonReader& operator=(const NonReader&) = delete;

  private:
    int socket_ = -1;
};

TEST_P(ServerTest, PlayersWhoNeverReadDoNotHoldUpOthers) {
    if (GetParam() == Recipe::Local)
        GTEST_SKIP()
            << "PHP's built-in server answers one request at a time: the local recipe is for testing";
    // 32 times 40 MB, as many connections as PHP-FPM has workers: when PHP sent the bytes, these held
    // every worker until nginx gave up on them.
    std::string names;
    // 40 names of the incompressible 1 MiB object.
    for (int i = 0; i < 40; ++i)
        names += (i ? "*" : "") + std::string("noise.bin.bz2");
    const std::string body = BatchBody(names);
    std::vector<std::unique_ptr<NonReader>> nonReaders;
    for (int i = 0; i < 32; ++i)
        nonReaders.push_back(std::make_unique<NonReader>(server_->Url(), i, body));
    // Gives the server half a second to take up all 32 requests before the real one is sent.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    // Before, this batch waited about a minute; the bound only keeps a failure from hanging the test.
    const HttpReply reply = HttpPost(server_->Url() + "download.php", BatchBody("a.txt.bz2*dir\\b c.txt.bz2"),
                                     std::chrono::seconds(20));
    // The ordinary batch must arrive complete within the 20-second limit while the stalled
    // connections are still open.
    EXPECT_TRUE(reply.body == Object("a.txt") + Object("dir/b c.txt"));
}

INSTANTIATE_TEST_SUITE_P(Recipes, ServerTest, ::testing::Values(Recipe::Local, Recipe::Nginx),
                         [](const auto& info) { return std::string(RecipeName(info.param)); });

}  // namespace
}  // namespace brightmoor::testing
