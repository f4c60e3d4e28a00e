// The production server recipe (nginx + PHP-FPM, private processes on 127.0.0.1) under patch-day load:
// N players bring a release of a few thousand files up to date again and again, as the launcher asks
// for it (files.xml, then batches of up to 18 MiB through download.php), for a bounded time; then the
// same while 32 connections ask for batches and never read and 8 connections drip their request in a
// byte at a time. Prints, for each run, requests per second, MB/s, batch latency (p50, p99), errors,
// and the peak memory of PHP-FPM and nginx.
//
//   server-load [--clients N] [--seconds S] [--files N] [--work DIR]
//
// Each player and each attacker has its own loopback address (127.0.0.0/8 is all local), as players on
// the internet have theirs: the recipe limits connections per address.

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "program_info/standard_options.h"
#include "engine/transfer/bz2_compress.h"
#include "game_content.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::uint64_t kLargeFileThreshold = 9'437'184;
constexpr std::uint64_t kBatchSizeLimit = 18'874'368;

std::string Quote(const fs::path& path) {
    std::string quoted = "'";
    for (const char c : path.string())
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Address(unsigned host) {
    return "127." + std::to_string((host >> 16) & 255) + "." + std::to_string((host >> 8) & 255) + "." +
           std::to_string(host & 255);
}

struct Object {
    std::string name;  // as the launcher asks for it in a batch: "\" between folders
    std::string url;   // as it asks for it alone
    std::uint64_t size = 0;
};

// The batches a launcher sends for the whole release, by its rule: objects above 9 MiB alone, the
// others in batches that end once they pass 18 MiB.
struct Plan {
    std::vector<Object> single;
    std::vector<std::pair<std::string, std::uint64_t>> batches;  // request body, reply length
};

Plan MakePlan(const fs::path& release) {
    std::vector<Object> objects;
    for (const auto& entry : fs::recursive_directory_iterator(release)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".bz2")
            continue;
        std::string relative = fs::relative(entry.path(), release).string();
        Object object{relative, relative, entry.file_size()};
        std::replace(object.name.begin(), object.name.end(), '/', '\\');
        objects.push_back(object);
    }
    std::sort(objects.begin(), objects.end(),
              [](const Object& a, const Object& b) { return a.name < b.name; });
    Plan plan;
    std::string names;
    std::uint64_t size = 0;
    const auto send = [&] {
        const std::string compressed = brightmoor::engine::Bz2Compress(names.data(), names.size(), 9, 0, 0);
        char* escaped = curl_escape(compressed.data(), static_cast<int>(compressed.size()));
        plan.batches.emplace_back(std::string("files=") + escaped, size);
        curl_free(escaped);
        names.clear();
        size = 0;
    };
    for (const auto& object : objects) {
        if (object.size > kLargeFileThreshold) {
            plan.single.push_back(object);
            continue;
        }
        names += (names.empty() ? "" : "*") + object.name;
        size += object.size;
        if (size > kBatchSizeLimit)
            send();
    }
    if (!names.empty())
        send();
    return plan;
}

std::size_t Count(char*, std::size_t size, std::size_t count, void* bytes) {
    *static_cast<std::uint64_t*>(bytes) += size * count;
    return size * count;
}

struct Tally {
    std::mutex mutex;
    std::vector<double> batchSeconds;
    std::uint64_t requests = 0;
    std::uint64_t bytes = 0;
    std::uint64_t errors = 0;
};

// One player: the whole release, again and again, until `end`; every reply must have the length the
// objects add up to.
void Player(unsigned index, const std::string& url, const Plan& plan, Clock::time_point end, Tally& tally) {
    CURL* handle = curl_easy_init();
    const std::string interface = "host!" + Address(0x7f000000u + 0x100u + index);
    std::vector<double> seconds;
    std::uint64_t requests = 0, bytes = 0, errors = 0;
    const auto fetch = [&](const std::string& address, const std::string* body, std::uint64_t expected) {
        std::uint64_t received = 0;
        curl_easy_reset(handle);
        curl_easy_setopt(handle, CURLOPT_URL, address.c_str());
        curl_easy_setopt(handle, CURLOPT_INTERFACE, interface.c_str());
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, Count);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &received);
        curl_easy_setopt(handle, CURLOPT_TIMEOUT, 60L);
        if (body) {
            curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body->c_str());
            curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
        }
        const auto started = Clock::now();
        const CURLcode result = curl_easy_perform(handle);
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        ++requests;
        bytes += received;
        if (result != CURLE_OK || status != 200 || (expected && received != expected)) {
            ++errors;
            return;
        }
        if (body)
            seconds.push_back(std::chrono::duration<double>(Clock::now() - started).count());
    };
    while (Clock::now() < end) {
        fetch(url + "files.xml", nullptr, 0);
        for (const auto& object : plan.single) {
            if (Clock::now() >= end)
                break;
            fetch(url + object.url, nullptr, object.size);
        }
        for (const auto& [body, length] : plan.batches) {
            if (Clock::now() >= end)
                break;
            fetch(url + "download.php", &body, length);
        }
    }
    curl_easy_cleanup(handle);
    std::lock_guard lock(tally.mutex);
    tally.batchSeconds.insert(tally.batchSeconds.end(), seconds.begin(), seconds.end());
    tally.requests += requests;
    tally.bytes += bytes;
    tally.errors += errors;
}

// One batch on its own (before the players start): what a player meets while only the attackers are
// there. Negative when it failed.
double LoneBatchSeconds(const std::string& url, const std::string& body, std::uint64_t expected) {
    CURL* handle = curl_easy_init();
    std::uint64_t received = 0;
    const std::string address = url + "download.php";
    const std::string interface = "host!" + Address(0x7f000000u + 0x30001u);
    curl_easy_setopt(handle, CURLOPT_URL, address.c_str());
    curl_easy_setopt(handle, CURLOPT_INTERFACE, interface.c_str());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, Count);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &received);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, 120L);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    const auto started = Clock::now();
    const CURLcode result = curl_easy_perform(handle);
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    curl_easy_cleanup(handle);
    return result == CURLE_OK && received == expected ? seconds : -1;
}

int Connect(int port, unsigned host) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int smallBuffer = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &smallBuffer, sizeof smallBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(host);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Attackers hold their connections for the whole run: a non-reader sends a batch request for the
// largest batch and never reads; a drip-feeder sends its request one byte a second. Whoever the server
// drops connects again at once.
void Attackers(int port, const std::string& batchBody, int nonReaders, int drippers, Clock::time_point end,
               std::atomic<std::uint64_t>& reconnects) {
    const std::string head =
        "POST /download.php HTTP/1.1\r\nHost: 127.0.0.1\r\n"
        "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
        std::to_string(batchBody.size()) + "\r\n\r\n";
    struct Attacker {
        int fd = -1;
        bool drip = false;
        std::size_t sent = 0;
        unsigned host = 0;
    };
    std::vector<Attacker> attackers(static_cast<std::size_t>(nonReaders + drippers));
    for (std::size_t i = 0; i < attackers.size(); ++i) {
        attackers[i].drip = i >= static_cast<std::size_t>(nonReaders);
        attackers[i].host = 0x7f000000u + 0x20000u + static_cast<unsigned>(i);
    }
    const std::string request = head + batchBody;
    while (Clock::now() < end) {
        for (auto& attacker : attackers) {
            if (attacker.fd >= 0) {
                pollfd state{attacker.fd, POLLRDHUP, 0};
                if (::poll(&state, 1, 0) > 0 && (state.revents & (POLLRDHUP | POLLHUP | POLLERR))) {
                    ::close(attacker.fd);
                    attacker.fd = -1;
                    ++reconnects;
                }
            }
            if (attacker.fd < 0) {
                attacker.fd = Connect(port, attacker.host);
                attacker.sent = 0;
                if (attacker.fd >= 0 && !attacker.drip)
                    ::send(attacker.fd, request.data(), request.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            }
            if (attacker.fd >= 0 && attacker.drip && attacker.sent < request.size()) {
                if (::send(attacker.fd, request.data() + attacker.sent, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1)
                    ++attacker.sent;
            }
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    for (const auto& attacker : attackers) {
        if (attacker.fd >= 0)
            ::close(attacker.fd);
    }
}

std::vector<int> Children(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    std::vector<int> children;
    for (int child; in >> child;)
        children.push_back(child);
    return children;
}

std::uint64_t ResidentBytes(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stoull(line.substr(6)) * 1024;
    }
    return 0;
}

// The peak, over the run, of the resident memory of a server: its master process and all its workers.
class MemoryWatch {
  public:
    explicit MemoryWatch(const fs::path& pidFile) {
        std::ifstream(pidFile) >> pid_;
        thread_ = std::thread([this] {
            while (!stop_) {
                std::uint64_t total = ResidentBytes(pid_);
                for (const int child : Children(pid_))
                    total += ResidentBytes(child);
                peak_ = std::max(peak_.load(), total);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    }
    ~MemoryWatch() {
        stop_ = true;
        thread_.join();
    }
    std::uint64_t Peak() const { return peak_; }

  private:
    int pid_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> peak_{0};
    std::thread thread_;
};

// The largest peak of one PHP request in PHP-FPM's access log from line `from` on, and the line count.
std::pair<std::uint64_t, std::size_t> PhpRequestPeak(const fs::path& log, std::size_t from) {
    std::ifstream in(log);
    std::string line;
    std::size_t lines = 0;
    std::uint64_t peak = 0;
    while (std::getline(in, line)) {
        if (lines++ >= from)
            peak = std::max<std::uint64_t>(peak, std::strtoull(line.c_str(), nullptr, 10));
    }
    return {peak, lines};
}

double Percentile(std::vector<double> values, double share) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1,
                           static_cast<std::size_t>(share * static_cast<double>(values.size())))];
}

}  // namespace

constexpr const char* kUsage =
    "usage: server-load [--clients N] [--seconds S] [--files N] [--work DIR]\n"
    "\n"
    "The production server recipe (nginx + PHP-FPM as private processes on 127.0.0.1) under patch-day load:\n"
    "N players fetch a generated release again and again (files.xml, then batches through download.php) for\n"
    "a bounded time, first alone, then while 32 connections never read and 8 drip their requests. Reports\n"
    "requests per second, MB/s, batch latency (p50, p99), errors and the peak memory of PHP-FPM and nginx.\n"
    "  --clients N   concurrent players (default 64)\n"
    "  --seconds S   length of each run (default 20)\n"
    "  --files N     files in the release (default 3000)\n"
    "  --work DIR    keep the generated release in DIR (default: a temporary folder)\n";

int main(int argc, char** argv) {
    if (brightmoor::program_info::AnswerStandardOption(argc, argv, "server-load", kUsage))
        return 0;
    fs::path work;
    unsigned clients = 64, seconds = 20, files = 3000;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--work")
            work = argv[i + 1];
        else if (option == "--clients")
            clients = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
        else if (option == "--seconds")
            seconds = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
        else if (option == "--files")
            files = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
    }
    const bool keep = !work.empty();
    if (!keep)
        work = fs::temp_directory_path() / ("brightmoor-server-load-" + std::to_string(::getpid()));
    const fs::path game = work / "game", release = work / "release", server = work / "server";
    if (!fs::exists(release / "files.xml")) {
        std::cout << "publishing a release of " << files << " files in " << work << " ..." << std::endl;
        brightmoor::bench::GameContent content(18);
        for (unsigned i = 0; i < files; ++i) {
            const std::size_t size = 1024 + (i * 2654435761u) % (63 * 1024);
            WriteFile(game / ("data" + std::to_string(i % 40)) / ("file" + std::to_string(i) + ".dat"),
                      content.Next(size));
        }
        const std::string command = Quote(BRIGHTMOOR_PUBLISH_PATH) + " build " + Quote(game) + " " +
                                    Quote(release) + " --threads 2 > /dev/null";
        if (std::system(command.c_str()) != 0) {
            std::cerr << "brightmoor-publish failed\n";
            return 1;
        }
    }
    const Plan plan = MakePlan(release);
    std::uint64_t releaseBytes = 0;
    for (const auto& batch : plan.batches)
        releaseBytes += batch.second;

    FILE* started = ::popen(("bash " + Quote(BRIGHTMOOR_SERVER_DIR "/nginx/run-private.sh") + " start " +
                             Quote(release) + " " + Quote(server) + " 2>&1")
                                .c_str(),
                            "r");
    char urlText[256] = {};
    if (!started || !std::fgets(urlText, sizeof urlText, started) || ::pclose(started) != 0 ||
        std::string(urlText).rfind("http://", 0) != 0) {
        std::cerr << "the nginx recipe did not start: " << urlText << '\n';
        return 1;
    }
    const std::string url = std::string(urlText).substr(0, std::string(urlText).find('\n'));
    const int port = std::stoi(url.substr(url.rfind(':') + 1));
    curl_global_init(CURL_GLOBAL_DEFAULT);

    std::printf("%u players, %u s per run, release of %u files in %zu batches (%.1f MB)\n", clients, seconds,
                files, plan.batches.size(), static_cast<double>(releaseBytes) / 1e6);
    std::printf(
        "| run | one batch alone ms | requests/s | MB/s | batch p50 ms | batch p99 ms | errors | attackers "
        "dropped | "
        "PHP-FPM peak MB (one request) | nginx peak MB |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
    std::size_t logLines = 0;
    double quietRate = 0;
    for (const bool attacked : {false, true}) {
        Tally tally;
        std::atomic<std::uint64_t> reconnects{0};
        const MemoryWatch phpMemory(server / "php-fpm.pid");
        const MemoryWatch nginxMemory(server / "nginx.pid");
        std::thread attackers;
        if (attacked) {
            attackers = std::thread(Attackers, port, std::cref(plan.batches.front().first), 32, 8,
                                    Clock::now() + std::chrono::seconds(seconds), std::ref(reconnects));
            std::this_thread::sleep_for(std::chrono::seconds(2));
        }
        const double lone = LoneBatchSeconds(url, plan.batches.front().first, plan.batches.front().second);
        const auto begin = Clock::now();
        const auto end = begin + std::chrono::seconds(seconds);
        std::vector<std::thread> players;
        for (unsigned i = 0; i < clients; ++i)
            players.emplace_back(Player, i, std::cref(url), std::cref(plan), end, std::ref(tally));
        for (auto& player : players)
            player.join();
        const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
        if (attackers.joinable())
            attackers.join();
        const auto [phpRequestPeak, lines] = PhpRequestPeak(server / "php-fpm-access.log", logLines);
        logLines = lines;
        const double rate = static_cast<double>(tally.requests) / elapsed;
        if (!attacked)
            quietRate = rate;
        std::printf(
            "| %s | %.0f | %.0f | %.0f | %.1f | %.1f | %llu | %llu | %.1f (%.1f) | %.1f |\n",
            attacked ? "32 non-readers + 8 drip-feeders" : "players only", lone * 1e3, rate,
            static_cast<double>(tally.bytes) / elapsed / 1e6, Percentile(tally.batchSeconds, 0.5) * 1e3,
            Percentile(tally.batchSeconds, 0.99) * 1e3, static_cast<unsigned long long>(tally.errors),
            static_cast<unsigned long long>(reconnects.load()), static_cast<double>(phpMemory.Peak()) / 1e6,
            static_cast<double>(phpRequestPeak) / 1e6, static_cast<double>(nginxMemory.Peak()) / 1e6);
        if (attacked)
            std::printf("requests per second under attack / without: %.2f\n", rate / quietRate);
    }
    std::system(
        ("bash " + Quote(BRIGHTMOOR_SERVER_DIR "/nginx/run-private.sh") + " stop " + Quote(server)).c_str());
    curl_global_cleanup();
    if (!keep)
        fs::remove_all(work);
    return 0;
}
