// The real libcurl transfers against an HTTP server on 127.0.0.1.

#include <bzlib.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "engine/http/list_transfer.h"
#include "engine/http/transfer_options.h"
#include "engine/worker/downloader_thread.h"
#include "support/fake_window.h"
#include "support/local_server.h"
#include "support/message_capture.h"
#include "support/streams.h"
#include "support/temp_folder.h"

namespace brightmoor::engine {
namespace {

using testing::ServedFile;

// Fixture for driving the worker's list and file transfer functions directly. It holds a fake
// window whose bars and labels the tests read, captured message boxes, a temporary download
// folder, and a local HTTP server whose routes each test registers.
class TransferTest : public ::testing::Test {
  protected:
    void SetUp() override {
        worker->Configuration().localFolder = folder.Path();
        // A one-second stall limit lets the stalling-server test see its transfer given up well
        // inside its ten-second bound; tests that need another limit overwrite it.
        worker->Session().stallLimitSeconds = 1;
        // The easy handle has to exist before FetchList or BeginSequence read it through
        // easy.Get(); if creating it fails, the test stops here.
        ASSERT_TRUE(worker->Session().easy.Create());
    }

    // A kept-alive connection would hold the server's shutdown until its idle timeout.
    void TearDown() override {
        // Content providers that loop until stopServing is set return once it flips, so the
        // server's stop at fixture destruction is not held by a provider still writing.
        stopServing = true;
        worker->Session().easy.Free();
    }

    // Points the session at files.xml, sets the list options, runs the transfer and resets the
    // handle before returning, so a later file sequence starts from its own options. Returns
    // libcurl's code, not any judgement of the HTTP status.
    CURLcode FetchList() {
        worker->Session().url = server.BaseUrl() + "files.xml";
        // Cleared so the reply is not appended to a list fetched earlier in the same test.
        worker->Session().listBuffer.clear();
        SetListTransferOptions(worker->Session().easy.Get(), worker->Session());
        const CURLcode result = PerformListTransfer(worker->Session().easy.Get(), worker->Session());
        worker->Session().easy.Reset();
        return result;
    }

    // Starts a transfer sequence for `files`, as the downloads hand it over.
    void BeginSequence(const std::vector<ServedFile>& files) {
        // Builds the list for `files` and hands it to the worker. The file options are set once
        // per sequence, not per reply, so FetchFile only changes the URL between replies.
        list = testing::ListFor(files);
        testing::HandOver(*worker, list);
        SetFileTransferOptions(worker->Session().easy.Get(), worker->Session());
    }

    // Only the URL changes per reply; the sequence state kept in the worker carries across calls,
    // which is what lets a stream continue from one reply into the next. libcurl's code lands in
    // `transport`, while the sequence's verdict is returned.
    ReplyOutcome FetchFile(const std::string& name) {
        worker->Session().url = server.BaseUrl() + name;
        curl_easy_setopt(worker->Session().easy.Get(), CURLOPT_URL, worker->Session().url.c_str());
        return PerformFileTransfer(worker->Session().easy.Get(), worker->Session(), &transport);
    }

    void Serve(const std::string& name, std::string body) {
        // `body` is captured by value because the handler runs on the server's thread, after Serve
        // has returned.
        server.Routes().Get("/" + name, [body](const httplib::Request&, httplib::Response& response) {
            response.set_content(body, "application/octet-stream");
        });
    }

    // `relative` uses forward slashes, whereas the list names entries with backslashes.
    std::string Local(const std::string& relative) const { return testing::ReadFile(folder / relative); }

    testing::TempFolder folder;
    testing::FakeWindow window;
    testing::MessageCapture boxes;
    // Declared after `window`, so the window exists when MakeWorker runs and outlives the worker.
    std::unique_ptr<TDownloaderThread> worker = window.MakeWorker();
    // Kept as a member so the handed-over list lives for the whole test, across every reply of a
    // sequence.
    DownloadList list;
    CURLcode transport = CURLE_OK;  // libcurl's result of the last file transfer
    // Atomic because the server's provider threads read it while the test thread sets it in
    // TearDown.
    std::atomic<bool> stopServing{false};
    // Last member: it stops (and waits for) the server before anything its handlers use goes away.
    testing::LocalServer server;
};

TEST_F(TransferTest, ListTransferSizesTheBarsFromTheAnnouncedLength) {
    // "<files>" is 7 bytes and "</files>\n" is 9, so the list is 1,500,016 bytes; libcurl gets it
    // as an announced Content-Length.
    const std::string listText = "<files>" + std::string(1'500'000, ' ') + "</files>\n";
    Serve("files.xml", listText);
    ASSERT_EQ(FetchList(), CURLE_OK);
    EXPECT_EQ(worker->Session().listBuffer, listText);
    const auto length = static_cast<std::int64_t>(listText.size());
    EXPECT_EQ(window.totalBar.Max(), length);
    EXPECT_EQ(window.fileBar.Max(), length);
    EXPECT_EQ(window.totalBar.Position(), length);
    // 1,500,016 / 1,000,000 rounds to 1.5, so megabytes here are millions of bytes shown to one
    // decimal.
    EXPECT_EQ(window.transfer.Text(), "1.5 MB of 1.5 MB");
    EXPECT_NE(window.speed.Text().find("/s"), std::string::npos);
}

TEST_F(TransferTest, ListWithoutAnnouncedLengthKeepsTheEarlierMaximum) {
    server.Routes().Get("/files.xml", [](const httplib::Request&, httplib::Response& response) {
        // A chunked reply carries no Content-Length, so nothing announces a size to set the bars
        // from.
        response.set_chunked_content_provider("text/xml", [](std::size_t, httplib::DataSink& sink) {
            const std::string part(700'000, 'x');
            sink.write(part.data(), part.size());
            sink.done();
            return true;
        });
    });
    // Stands in for a maximum left on the bar by an earlier transfer.
    window.totalBar.SetMax(2'000'000);
    ASSERT_EQ(FetchList(), CURLE_OK);
    EXPECT_EQ(worker->Session().listBuffer.size(), 700'000u);
    EXPECT_EQ(window.totalBar.Max(), 2'000'000);
    // 700,000 bytes shows as 0.7 MB against the kept 2,000,000, which shows as 2.0 MB.
    EXPECT_EQ(window.transfer.Text(), "0.7 MB of 2.0 MB");
}

TEST_F(TransferTest, AnErrorPageForTheListIsASuccessfulTransfer) {
    server.Routes().Get("/files.xml", [](const httplib::Request&, httplib::Response& response) {
        response.status = 404;
        response.set_content("<html>404 Not Found</html>", "text/html");
    });
    // The 404 status does not make the transfer fail; the page's text is stored exactly as if it
    // were the list.
    ASSERT_EQ(FetchList(), CURLE_OK);
    EXPECT_EQ(worker->Session().listBuffer, "<html>404 Not Found</html>");
}

TEST_F(TransferTest, ThreeStreamsInOneReplyBecomeThreeCheckedFiles) {
    // The test creates the subfolder for the backslash-named entry before the sequence writes
    // data/big.bin.
    std::filesystem::create_directories(folder / "data");
    const std::vector<ServedFile> files = {
        testing::MakeServedFile("a.txt", "alpha\n"),
        testing::MakeServedFile("data\\big.bin", testing::NoiseBytes(600'000, 4)),
        testing::MakeServedFile("c.txt", "gamma\n")};
    // Concatenated joins the entries' compressed streams into one body, so a single reply has to
    // be split back into three files.
    Serve("batch", testing::Concatenated(files));
    BeginSequence(files);
    ASSERT_EQ(FetchFile("batch"), ReplyOutcome::Complete);
    EXPECT_EQ(Local("a.txt"), "alpha\n");
    EXPECT_EQ(Local("data/big.bin"), files[1].content);
    EXPECT_EQ(Local("c.txt"), "gamma\n");
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_FALSE(worker->Sequence().HadDigestMismatch());
    EXPECT_TRUE(worker->Sequence().AllEntriesReceived());
    // After the last stream the total bar has reached the session's total.
    EXPECT_EQ(window.totalBar.Position(), worker->Session().total);
}

TEST_F(TransferTest, AReplyThatStopsInsideAStreamSucceedsButLeavesTheEntryIncomplete) {
    const std::vector<ServedFile> files = {testing::MakeServedFile("a.txt", "alpha"),
                                           testing::MakeServedFile("b.bin", testing::NoiseBytes(50'000, 2))};
    const std::string body = testing::Concatenated(files);
    // Dropping the last 100 bytes cuts into b.bin's stream, since 50,000 noise bytes compress to
    // far more than 100, so a.txt still arrives whole.
    Serve("cut", body.substr(0, body.size() - 100));
    BeginSequence(files);
    // libcurl sees a complete reply; only the sequence knows the entry is cut short.
    ASSERT_EQ(FetchFile("cut"), ReplyOutcome::Complete);
    EXPECT_EQ(transport, CURLE_OK);
    EXPECT_EQ(Local("a.txt"), "alpha");
    EXPECT_FALSE(worker->Sequence().AllEntriesReceived());
    // b.bin's entry stays open, waiting for more bytes of its stream.
    EXPECT_TRUE(worker->Sequence().EntryOpen());
}

TEST_F(TransferTest, AStreamCarriesOnIntoTheNextReplyOfTheSequence) {
    const std::vector<ServedFile> files = {testing::MakeServedFile("a.txt", testing::NoiseBytes(40'000, 5)),
                                           testing::MakeServedFile("b.txt", "beta"),
                                           testing::MakeServedFile("c.txt", "gamma")};
    const std::string body = testing::Concatenated(files);
    // Offset in `body` where a.txt's compressed stream ends and b.txt's begins.
    const std::size_t firstEnd = files[0].compressed.size();
    struct Case {
        const char* name;
        std::size_t split;
    };
    const Case cases[] = {
        {"reply ends exactly at a stream's end", firstEnd},
        {"reply ends inside a stream", firstEnd / 2},
        {"reply ends inside the next stream's signature", firstEnd + 2},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        // Each case gets its own route names, because routes registered by earlier cases stay on
        // the server.
        const std::string prefix = "part" + std::to_string(i);
        Serve(prefix + "a", body.substr(0, cases[i].split));
        Serve(prefix + "b", body.substr(cases[i].split));
        // A fresh sequence for each case; the same local files are written again each time.
        BeginSequence(files);
        ASSERT_EQ(FetchFile(prefix + "a"), ReplyOutcome::Complete);
        ASSERT_EQ(FetchFile(prefix + "b"), ReplyOutcome::Complete);
        EXPECT_EQ(Local("a.txt"), files[0].content);
        EXPECT_EQ(Local("b.txt"), "beta");
        EXPECT_EQ(Local("c.txt"), "gamma");
        EXPECT_TRUE(worker->Sequence().AllEntriesReceived());
    }
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(TransferTest, MissingTextWhereAStreamIsDueEndsTheTransferWithoutABox) {
    const std::vector<ServedFile> files = {testing::MakeServedFile("a.txt", "alpha"),
                                           testing::MakeServedFile("data\\b.txt", "beta")};
    std::filesystem::create_directories(folder / "data");
    // Plain text sits where b.txt's stream should begin, as a server may send for a name it lacks.
    Serve("batch", files[0].compressed + "Missing data\\b.txt.bz2");
    BeginSequence(files);
    EXPECT_EQ(FetchFile("batch"), ReplyOutcome::NotBzip2);
    // The decoder rejects the text's first bytes as no bzip2 signature, and the sequence keeps the
    // text so it can be shown.
    EXPECT_EQ(worker->Sequence().LastDecodeResult(), BZ_DATA_ERROR_MAGIC);
    EXPECT_EQ(worker->Sequence().ServerReply(), "Missing data\\b.txt.bz2");
    EXPECT_EQ(Local("a.txt"), "alpha");
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(TransferTest, BytesAfterTheLastStreamFailTheTransfer) {
    const std::vector<ServedFile> files = {testing::MakeServedFile("a.txt", "alpha")};
    // Extra bytes follow the only stream, after every entry has already been received.
    Serve("batch", files[0].compressed + "<!-- served by cache -->");
    BeginSequence(files);
    EXPECT_EQ(FetchFile("batch"), ReplyOutcome::Failed);
    // The rejection comes from the write callback, so libcurl reports a write error rather than a
    // completed reply.
    EXPECT_EQ(transport, CURLE_WRITE_ERROR);
    EXPECT_EQ(Local("a.txt"), "alpha");
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    // An rfind with position 0 checks that the caption starts with "BZ_Error: ".
    EXPECT_EQ(boxes.Boxes()[0].caption.rfind("BZ_Error: ", 0), 0u);
}

TEST_F(TransferTest, AServerThatStopsSendingIsGivenUpAfterTheStallLimit) {
    const std::vector<ServedFile> files = {testing::MakeServedFile("a.bin", testing::NoiseBytes(300'000, 6))};
    const std::string body = files[0].compressed;
    server.Routes().Get("/stall", [this, body](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(body.size(), "application/octet-stream",
                                      [this, body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                          // The first call sends half the body; the next call, at
                                          // that offset, blocks until TearDown sets stopServing.
                                          if (offset == 0)
                                              return sink.write(body.data(), body.size() / 2);
                                          while (!stopServing)
                                              std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                          // Returning false ends the response once the test is
                                          // over.
                                          return false;
                                      });
    });
    BeginSequence(files);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(FetchFile("stall"), ReplyOutcome::Failed);
    // Half the body then silence runs into the one-second stall limit from SetUp, which libcurl
    // reports as a timeout.
    EXPECT_EQ(transport, CURLE_OPERATION_TIMEDOUT);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    // The half that did arrive was counted before the transfer was given up.
    EXPECT_GT(worker->Sequence().Received(), 0);
}

// A server that sends a trickle (20 bytes a second here) holds the worker as long as one that sends
// nothing; both the list and a file transfer are given up at the speed floor, and the box can say why.
// The server gives up by itself after 8 s, so that a client without the floor fails here, not hangs.
TEST_F(TransferTest, AServerThatDripsBytesIsGivenUpAtTheSpeedFloor) {
    const std::vector<ServedFile> files = {testing::MakeServedFile("a.bin", testing::NoiseBytes(300'000, 6))};
    const std::string body = files[0].compressed;
    for (const char* name : {"files.xml", "drip"}) {
        server.Routes().Get(
            std::string("/") + name, [this, body](const httplib::Request&, httplib::Response& response) {
                response.set_content_provider(
                    body.size(), "application/octet-stream",
                    [this, body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                        const auto started = std::chrono::steady_clock::now();
                        // Two bytes every 100 ms is 20 bytes a second. The loop stops at the end
                        // of the body, when stopServing is set, or when a write fails.
                        for (std::size_t at = offset; !stopServing && at + 2 <= body.size(); at += 2) {
                            if (std::chrono::steady_clock::now() - started > std::chrono::seconds(8) ||
                                !sink.write(body.data() + at, 2))
                                return false;
                            std::this_thread::sleep_for(std::chrono::milliseconds(100));
                        }
                        return false;
                    });
            });
    }
    // With a two-second limit, each case is expected to end well under the seven-second bound.
    worker->Session().stallLimitSeconds = 2;
    struct Case {
        const char* name;
        std::function<CURLcode()> transfer;
    };
    const Case cases[] = {
        {"list", [this] { return FetchList(); }},
        {"file",
         [this, &files] {
             BeginSequence(files);
             FetchFile("drip");
             // The failed reply leaves the entry open; abandoning it clears that state, as the
             // downloads do when they give an entry up.
             worker->Sequence().Abandon();
             return transport;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(c.transfer(), CURLE_OPERATION_TIMEDOUT);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(7));
        // The failure text built from the session must carry libcurl's reason, which is printed
        // when the check fails.
        EXPECT_NE(TransportFailureText(worker->Session()).find("Operation too slow"), std::string::npos)
            << TransportFailureText(worker->Session());
    }
}

TEST_F(TransferTest, AConnectionResetMidBodyFailsTheTransferAndLeavesTheOldFile) {
    const std::vector<ServedFile> files = {testing::MakeServedFile("a.bin", testing::NoiseBytes(300'000, 8))};
    testing::WriteFile(folder / "a.bin", "old content");
    const std::string body = files[0].compressed;
    // With a zero linger time the server's close sends a reset instead of an orderly end.
    server.Routes().set_socket_options([](socket_t socket) {
        const int reuse = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
        const linger abort{1, 0};
        ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
    });
    server.Routes().Get("/reset", [body](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(body.size(), "application/octet-stream",
                                      [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                          if (offset == 0)
                                              return sink.write(body.data(), body.size() / 3);
                                          return false;
                                      });
    });
    BeginSequence(files);
    EXPECT_EQ(FetchFile("reset"), ReplyOutcome::Failed);
    // The reset shows up either as a receive error or as a body shorter than its Content-Length,
    // depending on when libcurl meets it.
    EXPECT_TRUE(transport == CURLE_RECV_ERROR || transport == CURLE_PARTIAL_FILE)
        << curl_easy_strerror(transport);
    EXPECT_FALSE(worker->Sequence().HadDigestMismatch());
    EXPECT_TRUE(boxes.Boxes().empty());
    // The entry stays open for a next reply of the sequence until the downloads give it up.
    EXPECT_TRUE(worker->Sequence().EntryOpen());
    // Abandoning the open entry has to drop the partial download without touching the existing
    // file.
    worker->Sequence().Abandon();
    EXPECT_EQ(Local("a.bin"), "old content");
    // Only the old file is left; no partly written file remains next to it.
    EXPECT_EQ(testing::FilesIn(folder.Path()), (std::vector<std::string>{"a.bin"}));
}

TEST_F(TransferTest, AnErrorPageInPlaceOfAnObjectLeavesTheGoodFile) {
    const std::string good = testing::NoiseBytes(100'000, 3);
    testing::WriteFile(folder / "a.bin", good);
    // The listed content differs from the local file, so the sequence would replace it if a valid
    // stream came.
    const std::vector<ServedFile> files = {testing::MakeServedFile("a.bin", "newer content")};
    server.Routes().Get("/a.bin.bz2", [](const httplib::Request&, httplib::Response& response) {
        response.status = 404;
        response.set_content("<html><body>404 Not Found</body></html>", "text/html");
    });
    BeginSequence(files);
    // The error page's HTML fails the bzip2 signature check, which gives NotBzip2 rather than
    // Failed.
    EXPECT_EQ(FetchFile("a.bin.bz2"), ReplyOutcome::NotBzip2);
    EXPECT_EQ(worker->Sequence().ServerReply(), "<html><body>404 Not Found</body></html>");
    EXPECT_EQ(Local("a.bin"), good);
    worker->Sequence().Abandon();
    // Nothing besides the good file is left in the folder after the entry is abandoned.
    EXPECT_EQ(testing::FilesIn(folder.Path()), (std::vector<std::string>{"a.bin"}));
}

TEST_F(TransferTest, TheSpeedIsMeasuredFromTheStartOfTheSequenceNotOfEachReply) {
    const std::vector<ServedFile> files = {testing::MakeServedFile("a.txt", "alpha"),
                                           testing::MakeServedFile("b.txt", "beta")};
    Serve("a", files[0].compressed);
    Serve("b", files[1].compressed);
    BeginSequence(files);
    // The tick is taken when the sequence begins; the speed is measured against it.
    const std::int64_t sequenceStart = worker->Session().lastTick;
    ASSERT_EQ(FetchFile("a"), ReplyOutcome::Complete);
    ASSERT_EQ(FetchFile("b"), ReplyOutcome::Complete);
    // Both replies took far less than the second after which the speed is measured anew.
    EXPECT_EQ(worker->Session().lastTick, sequenceStart);
}

TEST_F(TransferTest, AListLargerThanItsLimitIsRefused) {
    // One byte past the limit is enough to be refused.
    const std::string huge(kListSizeLimit + 1, ' ');
    Serve("files.xml", huge);
    // The server takes a while to start on 64 MiB under the sanitizers; that is no stall.
    worker->Session().stallLimitSeconds = 60;
    EXPECT_EQ(FetchList(), CURLE_WRITE_ERROR);
    // The flag lets the failure be told apart from other write errors.
    EXPECT_TRUE(worker->Session().listOverLimit);
    // The transfer stops filling the buffer at the limit rather than after the whole body has been
    // read.
    EXPECT_LE(worker->Session().listBuffer.size(), kListSizeLimit);
}

}  // namespace
}  // namespace brightmoor::engine
