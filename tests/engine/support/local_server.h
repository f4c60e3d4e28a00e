#pragma once
// An HTTP server on 127.0.0.1 with a port of the system's choosing, running on its own threads for the
// lifetime of the object. Tests add their routes before the first request.

#include <functional>
#include <memory>
#include <string>

namespace httplib {
class Server;
}

namespace brightmoor::testing {

class LocalServer {
  public:
    // `addRoutes`, when given, adds the routes before the server starts listening, so that no request
    // thread can see the route table while it is being built.
    explicit LocalServer(const std::function<void(httplib::Server&)>& addRoutes = {});
    ~LocalServer();
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;

    httplib::Server& Routes() { return *server_; }
    // "http://127.0.0.1:<port>/"
    std::string BaseUrl() const;

  private:
    struct Running;
    std::unique_ptr<httplib::Server> server_;
    std::unique_ptr<Running> running_;
    int port_ = 0;
};

}  // namespace brightmoor::testing
