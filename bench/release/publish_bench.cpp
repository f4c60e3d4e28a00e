// The release side against the tools an operator would otherwise use, in one run, as ratios:
//   1. brightmoor-publish build of one 300 MB file against lbzip2 -9 -n2 (also one stream per file);
//   2. brightmoor-publish build of 5,000 small files against find | xargs -0 -P2 bzip2 -9k;
//   3. download.php under PHP-FPM sending a 200 MB batch against nginx sending the same bytes as one
//      static file, with PHP's peak memory for a 20 MB and the 200 MB batch.
//
//   publish-bench [--work DIR] [--rounds N] [--size-mb N] [--files N] [--batch-mb N] [--batch-only]
//
// --batch-only runs the third comparison alone (the server side, without the builds).

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "child_run.h"
#include "game_content.h"
#include "program_info/standard_options.h"
#include "sample_summary.h"

namespace fs = std::filesystem;

namespace {

using brightmoor::bench::Median;

// Wraps a path in single quotes for /bin/sh, closing and reopening them around each embedded
// quote: it's becomes 'it'\''s'.
std::string Quote(const fs::path& path) {
    std::string quoted = "'";
    for (const char c : path.string())
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Times one shell command without sampling peak memory; if RunChild throws, the command is printed
// and the program exits with 1.
double Run(const std::string& command) {
    try {
        return brightmoor::bench::RunChild({"/bin/sh", "-c", command}, {.samplePeak = false}).seconds;
    } catch (const std::exception&) {
        std::cerr << "failed: " << command << '\n';
        std::exit(1);
    }
}

// Creates missing parent folders first, then writes the bytes as given.
void WriteFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Runs `ours` and `theirs` in alternating order, `rounds` times each, after `reset` before every run.
void Compare(const char* title, int rounds, const std::string& reset, const std::string& ours,
             const std::string& theirs) {
    std::vector<double> ourTimes;
    std::vector<double> theirTimes;
    for (int round = 0; round < rounds; ++round) {
        for (int side = 0; side < 2; ++side) {
            const bool oursNow = (round + side) % 2 == 0;
            // The reset runs before every timed run and its time is discarded, so each side starts
            // from the same state; round 0 times ours first, round 1 theirs first.
            Run(reset);
            (oursNow ? ourTimes : theirTimes).push_back(Run(oursNow ? ours : theirs));
        }
    }
    // The ratio is ours over theirs, so below 1 means brightmoor-publish was faster.
    std::printf("%s\n  ours %.2f s, theirs %.2f s, ratio %.2f\n", title, Median(ourTimes), Median(theirTimes),
                Median(ourTimes) / Median(theirTimes));
}

double Download(const std::string& url, const std::string& body, std::uint64_t& bytes) {
    // curl discards the body and prints only the byte count; a non-empty body path makes it a POST
    // of that file's bytes, an empty one a plain GET.
    const std::string command = "curl -s -o /dev/null -w '%{size_download}' " +
                                (body.empty() ? "" : "--data-binary @" + Quote(body) + " ") + "'" + url + "'";
    // The measured time includes starting curl.
    const auto started = std::chrono::steady_clock::now();
    FILE* pipe = ::popen(command.c_str(), "r");
    unsigned long long received = 0;
    // Any failure, whether popen, a missing number or a non-zero exit status, prints the command
    // and exits with 1.
    if (!pipe || std::fscanf(pipe, "%llu", &received) != 1 || ::pclose(pipe) != 0) {
        std::cerr << "failed: " << command << '\n';
        std::exit(1);
    }
    bytes = received;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

std::string BatchBody(const fs::path& work, const std::vector<std::string>& names) {
    std::string joined;
    for (const auto& name : names)
        joined += (joined.empty() ? "" : "*") + name;
    WriteFile(work / "names.txt", joined);
    // The joined list is compressed with bzip2 -9, URL-escaped and sent as the form field files;
    // the whole body goes to body.txt for curl to read.
    Run("bzip2 -9c " + Quote(work / "names.txt") + " > " + Quote(work / "names.bz2"));
    std::ifstream in(work / "names.bz2", std::ios::binary);
    const std::string compressed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    char* escaped = curl_escape(compressed.data(), static_cast<int>(compressed.size()));
    const fs::path body = work / "body.txt";
    WriteFile(body, std::string("files=") + escaped);
    curl_free(escaped);
    return body.string();
}

// Takes the first field of the log's last line as a byte count and prints it in decimal megabytes;
// an empty or missing log gives "0.0 MB".
std::string LastPhpMemory(const fs::path& accessLog) {
    std::ifstream in(accessLog);
    std::string line, last;
    while (std::getline(in, line))
        last = line;
    std::istringstream fields(last);
    double bytes = 0;
    fields >> bytes;
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
    return text;
}

}  // namespace

constexpr const char* kUsage =
    "usage: publish-bench [--work DIR] [--rounds N] [--size-mb N] [--files N] [--batch-mb N] [--batch-only]\n"
    "\n"
    "The release side against the tools an operator would otherwise use: brightmoor-publish build of one\n"
    "large file against lbzip2 -9 -n2, of many small files against find | xargs -0 -P2 bzip2 -9k, and\n"
    "download.php under PHP-FPM sending a batch against nginx sending the same bytes as one static file.\n"
    "  --work DIR    keep the generated files in DIR (default: a temporary folder)\n"
    "  --rounds N    rounds per side (default 3)\n"
    "  --size-mb N   size of the one large file in megabytes (default 300)\n"
    "  --files N     number of small files (default 5000)\n"
    "  --batch-mb N  size of the batch in megabytes (default 200)\n"
    "  --batch-only  the download.php comparison alone, without the builds\n";

int main(int argc, char** argv) {
    if (brightmoor::program_info::AnswerStandardOption(argc, argv, "publish-bench", kUsage))
        return 0;
    fs::path work;
    int rounds = 3;
    std::size_t sizeMb = 300, files = 5000, batchMb = 200;
    bool batchOnly = false;
    // --batch-only is a flag and may appear anywhere; every other option takes the next argument,
    // and an unknown name skips its value without error.
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--batch-only") {
            batchOnly = true;
            continue;
        }
        if (i + 1 >= argc)
            break;
        const std::string option = argv[i++];
        if (option == "--work")
            work = argv[i];
        else if (option == "--rounds")
            rounds = std::atoi(argv[i]);
        else if (option == "--size-mb")
            sizeMb = std::strtoul(argv[i], nullptr, 10);
        else if (option == "--files")
            files = std::strtoul(argv[i], nullptr, 10);
        else if (option == "--batch-mb")
            batchMb = std::strtoul(argv[i], nullptr, 10);
    }
    if (batchMb < 10) {
        // The batch is made of 10 MB objects; below that there would be nothing to request.
        std::cerr << "publish-bench: --batch-mb must be at least 10\n";
        return 2;
    }
    const bool keep = !work.empty();
    if (!keep)
        work = fs::temp_directory_path() / ("brightmoor-publish-bench-" + std::to_string(::getpid()));
    const fs::path large = work / "large", small = work / "small", release = work / "release";
    const std::string publish = Quote(BRIGHTMOOR_PUBLISH_PATH);

    // One generator feeds all stages, so the batch objects' bytes depend on how much the earlier
    // stages generated; the comparison only needs download.php and nginx to send the same bytes.
    brightmoor::bench::GameContent content(42);
    if (!batchOnly && !fs::exists(large / "game.pak")) {
        std::cout << "generating the game files in " << work << " ..." << std::endl;
        std::ofstream out((fs::create_directories(large), large / "game.pak"), std::ios::binary);
        // sizeMb counts decimal megabytes here: 300 gives 300,000,000 bytes in 1,000,000-byte
        // pieces.
        for (std::size_t done = 0; done < sizeMb * 1'000'000; done += 1'000'000)
            out << content.Next(1'000'000);
    }
    // Folder 0 existing stands for the whole set; files are spread over 50 folders by i % 50.
    if (!batchOnly && !fs::exists(small / "0")) {
        for (std::size_t i = 0; i < files; ++i) {
            // 1024 plus a remainder below 64,512 gives sizes from 1,024 to 65,535 bytes.
            const std::size_t size = 1024 + (i * 2654435761u) % (63 * 1024);
            WriteFile(small / std::to_string(i % 50) / ("file" + std::to_string(i) + ".dat"),
                      content.Next(size));
        }
    }

    if (!batchOnly) {
        Compare("build, one 300 MB file, against lbzip2 -9 -n2", rounds, "rm -rf " + Quote(release),
                publish + " build " + Quote(large) + " " + Quote(release) + " --threads 2 > /dev/null",
                "lbzip2 -9 -n2 -c " + Quote(large / "game.pak") + " > " + Quote(work / "game.pak.bz2"));
        // The reset also deletes the .bz2 files bzip2 -9k left beside the originals, so every
        // round compresses all of them again.
        Compare("build, 5,000 small files, against find | xargs -0 -P2 bzip2 -9k", rounds,
                "rm -rf " + Quote(release) + "; find " + Quote(small) + " -name '*.bz2' -delete",
                publish + " build " + Quote(small) + " " + Quote(release) + " --threads 2 > /dev/null",
                "find " + Quote(small) + " -type f -name '*.dat' -print0 | xargs -0 -P2 -n 100 bzip2 -9k");
    }

    // Objects of 10 MB (download.php streams bytes; it does not look inside them) and the same bytes as
    // one static file.
    const fs::path serve = work / "serve";
    // The serve folder is rebuilt on every run.
    fs::remove_all(serve);
    std::vector<std::string> names;
    {
        std::ofstream whole((fs::create_directories(serve), serve / "whole.bz2"), std::ios::binary);
        // batchMb / 10 objects: 200 gives 20 parts of 10,000,000 bytes, and whole.bz2 is their
        // concatenation, so both downloads should carry the same byte count.
        for (std::size_t i = 0; i < batchMb / 10; ++i) {
            const std::string bytes = content.Next(10'000'000);
            names.push_back("part" + std::to_string(i) + ".bz2");
            WriteFile(serve / names.back(), bytes);
            whole << bytes;
        }
    }
    FILE* started = ::popen(("bash " + Quote(BRIGHTMOOR_SERVER_DIR "/nginx/run-private.sh") + " start " +
                             Quote(serve) + " " + Quote(work / "nginx"))
                                .c_str(),
                            "r");
    char urlText[256] = {};
    // The recipe's first output line is the server's base URL; a missing line or a non-zero exit
    // status aborts.
    if (!started || !std::fgets(urlText, sizeof urlText, started) || ::pclose(started) != 0) {
        std::cerr << "the nginx recipe did not start\n";
        return 1;
    }
    const std::string url = std::string(urlText).substr(0, std::string(urlText).find('\n'));
    // The first two parts make the 20 MB batch whose PHP peak memory is reported beside the full
    // batch's.
    const std::string smallBody = BatchBody(work, {names.begin(), names.begin() + 2});
    std::uint64_t bytes = 0;
    Download(url + "download.php", smallBody, bytes);
    const std::string smallMemory = LastPhpMemory(work / "nginx/php-fpm-access.log");
    const std::string body = BatchBody(work, names);
    std::vector<double> phpTimes, nginxTimes;
    std::uint64_t phpBytes = 0, nginxBytes = 0;
    // Each round downloads the batch through download.php, then the same bytes as one static file
    // from nginx.
    for (int round = 0; round < rounds; ++round) {
        phpTimes.push_back(Download(url + "download.php", body, phpBytes));
        nginxTimes.push_back(Download(url + "whole.bz2", "", nginxBytes));
    }
    // Read after the rounds, from the log's last line.
    const std::string largeMemory = LastPhpMemory(work / "nginx/php-fpm-access.log");
    Run("bash " + Quote(BRIGHTMOOR_SERVER_DIR "/nginx/run-private.sh") + " stop " + Quote(work / "nginx"));
    // Differing byte counts mean the two did not send the same bytes, and no throughput is
    // reported.
    if (phpBytes != nginxBytes) {
        std::cerr << "download.php sent " << phpBytes << " bytes, nginx " << nginxBytes << '\n';
        return 1;
    }
    // Throughput is bytes over the median time in decimal MB/s: 200,000,000 bytes in 0.5 s give
    // 400 MB/s; the ratio is download.php over nginx, so above 1 means download.php was faster.
    const double php = static_cast<double>(phpBytes) / Median(phpTimes) / 1e6;
    const double nginx = static_cast<double>(nginxBytes) / Median(nginxTimes) / 1e6;
    std::printf(
        "download.php batch of %zu MB under PHP-FPM against nginx sending one static file\n"
        "  ours %.0f MB/s, theirs %.0f MB/s, throughput ratio %.2f; PHP peak memory %s (20 MB batch), "
        "%s (%zu MB batch)\n",
        batchMb, php, nginx, php / nginx, smallMemory.c_str(), largeMemory.c_str(), batchMb);
    if (!keep)
        fs::remove_all(work);
    return 0;
}
