#pragma once

#include <httplib.h>

#include <filesystem>
#include <string>
#include <thread>

namespace brightmoor::bench {

// Streams the file at `path` as the reply, in pieces, so a large object is never held in memory.
void StreamFile(const std::filesystem::path& path, httplib::Response& response);

// An HTTP server on 127.0.0.1 and an ephemeral port, listening on a thread of its own from Start()
// until it is destroyed. Routes are added before Start().
class LoopbackServer {
  public:
    LoopbackServer() = default;
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;
    ~LoopbackServer();

    // GET /<relative path> answers with the regular file of that path below `root`, 404 otherwise.
    void ServeFolder(const std::filesystem::path& root);
    httplib::Server& Routes() { return server_; }

    // Returns the base URL, "http://127.0.0.1:<port>/", once the server accepts connections.
    std::string Start();
    void Stop();

  private:
    httplib::Server server_;
    std::thread listening_;
};

}  // namespace brightmoor::bench
