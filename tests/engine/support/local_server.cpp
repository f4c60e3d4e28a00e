#include "local_server.h"

#include <httplib.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace brightmoor::testing {

struct LocalServer::Running {
    std::thread thread;
};

LocalServer::LocalServer(const std::function<void(httplib::Server&)>& addRoutes)
    : server_(std::make_unique<httplib::Server>()), running_(std::make_unique<Running>()) {
    if (addRoutes)
        addRoutes(*server_);
    // cpp-httplib counts this in seconds, so an idle keep-alive connection is dropped after one
    // second.
    server_->set_keep_alive_timeout(1);
    port_ = server_->bind_to_any_port("127.0.0.1");
    // A non-positive port means binding failed; the exception is thrown before any thread exists.
    if (port_ <= 0)
        throw std::runtime_error("cannot bind a port on 127.0.0.1");
    running_->thread = std::thread([this] { server_->listen_after_bind(); });
    // stop() is ignored until the accept loop runs, so wait for it before handing the server out.
    while (!server_->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LocalServer::~LocalServer() {
    // stop() comes first so listen_after_bind returns; without it, join() would wait forever.
    server_->stop();
    running_->thread.join();
}

std::string LocalServer::BaseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

}  // namespace brightmoor::testing
