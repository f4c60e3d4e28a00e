#pragma once
// An update server on 127.0.0.1 for whole runs: it publishes a set of files as `files.xml` plus one
// bzip2 object per file, serves objects one at a time and in batches through "download.php" as the
// launcher expects of a real server, and notes every request it receives.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/local_server.h"

namespace brightmoor::testing {

struct ReleaseFile {
    std::string path;  // as the list writes it, "\" between folders
    std::string content;
    double timestamp = 1.0;
    bool critical = false;
    bool once = false;
};

class ReleaseServer {
  public:
    ReleaseServer();
    ~ReleaseServer();

    // Publishes `files` (and the launcher's own entry, when given) in place of the earlier release.
    void Publish(const std::vector<ReleaseFile>& files, const std::optional<ReleaseFile>& self = {});
    // Lists name each file's sha256 and length beside its MD5, as a publisher of signed releases does.
    void ListContentDigests(bool on) { contentDigests_ = on; }
    // Serves `text` as files.xml (a signed form of ListText(), say) until the next Publish.
    void ServeList(std::string text);
    // The next `times` requests for `path`'s object answer "Missing <name>" in its place.
    void AnswerMissing(const std::string& path, int times);
    // Serves `bytes` as `path`'s object instead of the published one (the list keeps its digest).
    void ReplaceObject(const std::string& path, std::string bytes);
    // Serves only the first `bytes` of `path`'s object and then holds the connection until released.
    void StallObjectAfter(const std::string& path, std::size_t bytes);
    void ReleaseStalls();
    // Serves `body` as text/html at `path` (a news page beside the release). Call before the first request.
    void AddPage(const std::string& path, std::string body);

    std::string BaseUrl() const { return server_.BaseUrl(); }
    // "GET files.xml", "GET data/a b.bin.bz2" (decoded), "POST a.txt.bz2*data\b.txt.bz2"
    std::vector<std::string> Requests() const;
    void ClearRequests();
    const std::string& ListText() const { return listText_; }
    std::int64_t ObjectSize(const std::string& path) const;

  private:
    struct State;
    void AddRoutes(httplib::Server& routes);
    void Note(std::string request);
    // The object for a request name ("\" or "/" between folders, ".bz2" at the end), or nothing.
    std::optional<std::string> Object(const std::string& requestName);

    std::string listText_;
    bool contentDigests_ = false;
    std::unique_ptr<State> state_;
    LocalServer server_;  // last: stopped before the state its handlers use goes away
};

}  // namespace brightmoor::testing
