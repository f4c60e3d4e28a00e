#pragma once
// The two update-server recipes, started the way an operator starts them, on 127.0.0.1 and a free port:
// PHP's built-in server through server/serve-local.sh, and nginx with PHP-FPM through
// server/nginx/run-private.sh (private processes, everything in a temporary folder).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

namespace brightmoor::testing {

enum class Recipe { Local, Nginx };

const char* RecipeName(Recipe recipe);
inline void PrintTo(Recipe recipe, std::ostream* out) {
    *out << RecipeName(recipe);
}

class RecipeServer {
  public:
    RecipeServer(Recipe recipe, const std::filesystem::path& releaseFolder,
                 const std::filesystem::path& workFolder);
    ~RecipeServer();
    RecipeServer(const RecipeServer&) = delete;
    RecipeServer& operator=(const RecipeServer&) = delete;

    // "http://127.0.0.1:<port>/"
    const std::string& Url() const { return url_; }

    // What PHP's memory grew by while `request` ran: under PHP-FPM the request's own peak (its access
    // log), under the built-in server the growth of the server process's peak resident size.
    std::uint64_t PhpPeakBytesDuring(const std::function<void()>& request) const;

  private:
    std::uint64_t LocalPeakResidentBytes() const;

    Recipe recipe_;
    std::filesystem::path work_;
    std::string url_;
};

struct HttpReply {
    long status = 0;
    std::string headers;  // the header lines as received, names in the server's letter case
    std::string body;

    // The value of the header `name` (compared without regard to letter case), empty when absent.
    std::string Header(const std::string& name) const;
};

// A GET, or a form POST with the body given, through libcurl; a POST given a time limit throws when
// its reply has not ended by then.
HttpReply HttpGet(const std::string& url);
HttpReply HttpPost(const std::string& url, const std::string& body,
                   std::chrono::seconds timeLimit = std::chrono::seconds(0));

// The launcher's batch request body: "files=" and the escaped bzip2 of the names joined by "*".
std::string BatchBody(const std::string& joinedNames);

}  // namespace brightmoor::testing
