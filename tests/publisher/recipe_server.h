#pragma once
// The two update-server recipes, started the way an operator starts them, on 127.0.0.1 and a free port:
// PHP's built-in server through server/serve-local.sh, and nginx with PHP-FPM through
// server/nginx/run-private.sh (private processes, everything in a temporary folder).

#include <filesystem>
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

  private:
    Recipe recipe_;
    std::filesystem::path work_;
    std::string url_;
};

struct HttpReply {
    long status = 0;
    std::string body;
};

// A GET, or a form POST with the body given, through libcurl.
HttpReply HttpGet(const std::string& url);
HttpReply HttpPost(const std::string& url, const std::string& body);

// The launcher's batch request body: "files=" and the escaped bzip2 of the names joined by "*".
std::string BatchBody(const std::string& joinedNames);

}  // namespace brightmoor::testing
