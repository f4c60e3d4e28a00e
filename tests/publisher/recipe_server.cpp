/*
 * Starts either update-server recipe through its shell script, keeps the address the script prints
 * last, and stops the server again when the object is destroyed. The work folder holds the pid
 * file and logs that the destructor and the memory measurement read back. HttpGet and HttpPost
 * each create a libcurl easy handle. Perform configures it, runs it and cleans it up, collecting
 * body and header lines into an HttpReply. BatchBody builds the form body that download.php is
 * posted in the tests.
 */
#include "recipe_server.h"

#include <curl/curl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "engine/transfer/bz2_compress.h"
#include "support/run_process.h"

namespace brightmoor::testing {

const char* RecipeName(Recipe recipe) {
    return recipe == Recipe::Local ? "php_builtin_server" : "nginx_php_fpm";
}

namespace {

std::string LastUrlLine(const std::string& output) {
    const auto at = output.rfind("http://127.0.0.1:");
    if (at == std::string::npos)
        throw std::runtime_error("the server did not start:\n" + output);
    return output.substr(at, output.find('\n', at) - at);
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Counts newline bytes, so a final line without one is not counted. A file that cannot be opened
// counts as 0.
std::size_t LineCount(const std::filesystem::path& path) {
    std::ifstream in(path);
    return static_cast<std::size_t>(std::count(std::istreambuf_iterator<char>(in), {}, '\n'));
}

// Serves as both the write and the header callback. It appends each chunk and returns its full
// size, because any smaller return makes libcurl abort the transfer.
std::size_t Collect(char* data, std::size_t size, std::size_t count, void* body) {
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

// Takes ownership of the handle: the handle is cleaned up before the failure check throws. The
// status is read even when the transfer failed.
HttpReply Perform(CURL* handle, const std::string& url) {
    HttpReply reply;
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, Collect);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &reply.headers);
    const CURLcode result = curl_easy_perform(handle);
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &reply.status);
    curl_easy_cleanup(handle);
    if (result != CURLE_OK)
        throw std::runtime_error(std::string("request failed: ") + curl_easy_strerror(result));
    return reply;
}

}  // namespace

RecipeServer::RecipeServer(Recipe recipe, const std::filesystem::path& releaseFolder,
                           const std::filesystem::path& workFolder)
    : recipe_(recipe), work_(workFolder) {
    std::filesystem::create_directories(work_);
    ProcessResult started;
    // The local script gets explicit paths for its pid file and log, which the destructor and
    // LocalPeakResidentBytes read later. The nginx script is given the whole work folder.
    if (recipe == Recipe::Local) {
        started =
            RunProcess({"/bin/bash", BRIGHTMOOR_SERVER_DIR "/serve-local.sh", releaseFolder.string(),
                        "--pid-file", (work_ / "php.pid").string(), "--log", (work_ / "php.log").string()});
    } else {
        started = RunProcess({"/bin/bash", BRIGHTMOOR_SERVER_DIR "/nginx/run-private.sh", "start",
                              releaseFolder.string(), work_.string()});
    }
    if (started.exitCode != 0)
        throw std::runtime_error("the server did not start:\n" + started.output);
    url_ = LastUrlLine(started.output);
}

// nginx is stopped by its own script. The built-in server gets SIGTERM, then up to 50 checks 100
// ms apart (about five seconds) until kill(pid, 0) fails. A pid that cannot be read, or one that
// is zero or negative, means no signal is sent at all, since kill would address a process group.
RecipeServer::~RecipeServer() {
    if (recipe_ == Recipe::Nginx) {
        RunProcess({"/bin/bash", BRIGHTMOOR_SERVER_DIR "/nginx/run-private.sh", "stop", work_.string()});
        return;
    }
    std::ifstream pidFile(work_ / "php.pid");
    pid_t pid = 0;
    if (!(pidFile >> pid) || pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 50 && ::kill(pid, 0) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

// Reads VmHWM, the process's peak resident size in kB, from /proc and converts it to bytes. For
// example, "VmHWM:   2048 kB" gives 2,097,152, because stoull skips the spaces and stops at " kB".
std::uint64_t RecipeServer::LocalPeakResidentBytes() const {
    std::ifstream pidFile(work_ / "php.pid");
    pid_t pid = 0;
    pidFile >> pid;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stoull(line.substr(6)) * 1024;
    }
    throw std::runtime_error("no peak resident size for the built-in server");
}

// Under the built-in server the peak can only rise, so the difference shows how far this request
// pushed it past every earlier one. Under PHP-FPM the last access-log line is read as a number, so
// that line must begin with the byte count.
std::uint64_t RecipeServer::PhpPeakBytesDuring(const std::function<void()>& request) const {
    if (recipe_ == Recipe::Local) {
        const std::uint64_t before = LocalPeakResidentBytes();
        request();
        return LocalPeakResidentBytes() - before;
    }
    // PHP-FPM writes the line once the request has ended, which may be just after the reply arrived.
    const std::filesystem::path log = work_ / "php-fpm-access.log";
    const std::size_t linesBefore = LineCount(log);
    request();
    // Waits up to 100 times 50 ms (about five seconds) for a new line. If none arrives, the last
    // earlier line is used.
    for (int i = 0; i < 100 && LineCount(log) == linesBefore; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream in(log);
    std::string line, last;
    while (std::getline(in, line))
        last = line;
    if (last.empty())
        throw std::runtime_error("PHP-FPM logged no request");
    return std::stoull(last);
}

// Matches a line whose first bytes, lowercased, equal the lowercased name plus ":". It then strips
// leading spaces and trailing CR and spaces, so "ETag:  \"x\"\r" gives "\"x\"". The first matching
// line wins.
std::string HttpReply::Header(const std::string& name) const {
    std::istringstream lines(headers);
    std::string line;
    const std::string wanted = Lower(name) + ":";
    while (std::getline(lines, line)) {
        if (Lower(line.substr(0, wanted.size())) != wanted)
            continue;
        std::string value = line.substr(wanted.size());
        value.erase(0, value.find_first_not_of(' '));
        return value.substr(0, value.find_last_not_of("\r ") + 1);
    }
    return "";
}

HttpReply HttpGet(const std::string& url) {
    return Perform(curl_easy_init(), url);
}

// A limit of 0 leaves the timeout at libcurl's meaning of none. The explicit size lets the body
// carry zero bytes, which the compressed batch bodies can contain.
HttpReply HttpPost(const std::string& url, const std::string& body, std::chrono::seconds timeLimit) {
    CURL* handle = curl_easy_init();
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, static_cast<long>(timeLimit.count()));
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    return Perform(handle, url);
}

// Compresses the names at block size 9, with the other two arguments 0. The result is then
// URL-escaped, since the bzip2 bytes are binary.
std::string BatchBody(const std::string& joinedNames) {
    const std::string compressed = engine::Bz2Compress(joinedNames.data(), joinedNames.size(), 9, 0, 0);
    char* escaped = curl_escape(compressed.data(), static_cast<int>(compressed.size()));
    std::string body = std::string("files=") + escaped;
    curl_free(escaped);
    return body;
}

}  // namespace brightmoor::testing
