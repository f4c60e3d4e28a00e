#include "loopback_server.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

namespace brightmoor::bench {

// The shared_ptr lets every provider call reuse one open stream for as long as the response keeps
// the lambda. Each call seeks to `offset` and writes what was actually read (gcount), so a short
// read near the end writes fewer bytes.
void StreamFile(const fs::path& path, httplib::Response& response) {
    const auto size = static_cast<std::size_t>(fs::file_size(path));
    auto file = std::make_shared<std::ifstream>(path, std::ios::binary);
    response.set_content_provider(size, "application/octet-stream",
                                  [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                      std::vector<char> chunk(std::min<std::size_t>(length, 256 * 1024));
                                      file->seekg(static_cast<std::streamoff>(offset));
                                      file->read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
                                      return sink.write(chunk.data(),
                                                        static_cast<std::size_t>(file->gcount()));
                                  });
}

LoopbackServer::~LoopbackServer() {
    Stop();
}

void LoopbackServer::ServeFolder(const fs::path& root) {
    server_.Get(R"(/(.+))", [root](const httplib::Request& request, httplib::Response& response) {
        const fs::path relative = fs::path(request.matches[1].str()).lexically_normal();
        // Normalising first folds "a/../b" into "b", while "x/../../y" becomes "../y" and is
        // refused by the ".." test. A request "//etc" yields the absolute "/etc", which is refused
        // too.
        const bool inside = !relative.empty() && relative.is_relative() && *relative.begin() != "..";
        if (!inside || !fs::is_regular_file(root / relative)) {
            response.status = 404;
            return;
        }
        StreamFile(root / relative, response);
    });
}

std::string LoopbackServer::Start() {
    const int port = server_.bind_to_any_port("127.0.0.1");
    if (port < 0)
        throw std::runtime_error("cannot bind a port on 127.0.0.1");
    // If the loop is still starting, a URL returned at once could meet a refused connection; the
    // wait below prevents that.
    listening_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return "http://127.0.0.1:" + std::to_string(port) + "/";
}

void LoopbackServer::Stop() {
    // Without a started or still-joinable thread there is nothing to stop, so calling Stop and
    // then the destructor does the work once.
    if (!listening_.joinable())
        return;
    // stop() must come before join(): the listen loop only returns once the server is stopped.
    server_.stop();
    listening_.join();
}

}  // namespace brightmoor::bench
