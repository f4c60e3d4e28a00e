// How the launcher's local check compares with what a user would otherwise run on a warm game folder:
// the full check (every file's MD5) against `find | xargs -0 -P2 md5sum` on a 1 GiB tree of 20,000 files,
// and the quick check (existence only) against `find -printf '%s\n'` on 100,000 files. Rounds alternate
// which side goes first; the report gives median times with their spread and their ratio. A third row
// shows the full check digesting one file after the other, the speed of a single MD5 chain per core.

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "child_run.h"
#include "engine/check/checker_thread.h"
#include "engine/check/local_check.h"
#include "engine/run/quiet_controls.h"
#include "engine/transfer/md5_context.h"
#include "engine/transfer/staged_file.h"
#include "engine/worker/downloader_thread.h"
#include "game_content.h"
#include "program_info/standard_options.h"
#include "sample_summary.h"

namespace fs = std::filesystem;
using namespace brightmoor;
using namespace brightmoor::engine;

namespace {

using bench::Median;
using bench::RunChild;

struct Options {
    std::size_t fullFiles = 20000;
    std::size_t fullMegabytes = 1024;
    std::size_t quickFiles = 100000;
    int rounds = 5;
    fs::path work;  // kept between runs when given, so the trees are generated once
};

std::uint64_t NextRandom(std::uint64_t& state) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return state >> 33;
}

// The list of a generated tree; each tree's manifest (path, digest, size per line) is written last, so a
// tree whose manifest exists is complete.
DownloadList ReadManifest(const fs::path& manifest, std::uint64_t timestamp) {
    DownloadList list;
    std::ifstream in(manifest);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string path, hash;
        std::int64_t size = 0;
        std::getline(fields, path, '\t');
        std::getline(fields, hash, '\t');
        fields >> size;
        // Every entry needs a non-zero size, or the check drops it without looking at its file.
        list.emplace_back(false, false, path, hash, std::max<std::int64_t>(size, 1), timestamp);
    }
    return list;
}

void WriteManifest(const fs::path& manifest, const std::string& text) {
    const fs::path aside = manifest.string() + ".new";
    std::ofstream(aside, std::ios::trunc) << text;
    fs::rename(aside, manifest);
}

// Game-like files: a few large archives (a third of the bytes) and many small ones up to 80 KiB, 100 to
// a folder.
DownloadList MakeFullTree(const fs::path& root, std::size_t files, std::size_t megabytes) {
    const fs::path manifest = root.string() + ".manifest";
    if (!fs::exists(manifest)) {
        std::fprintf(stderr, "generating %zu files, %zu MiB, in %s...\n", files, megabytes, root.c_str());
        fs::remove_all(root);
        const std::uint64_t totalBytes = static_cast<std::uint64_t>(megabytes) << 20;
        const std::size_t large = std::max<std::size_t>(1, files / 1000);
        const std::uint64_t largeBytes = totalBytes / 3;
        std::vector<std::uint64_t> sizes(files);
        std::uint64_t state = 0xF11E5;
        std::uint64_t smallSum = 0;
        for (std::size_t i = large; i < files; ++i)
            smallSum += sizes[i] = 1 + NextRandom(state) % (80 * 1024);
        // Scale the small files so the tree has exactly the asked size.
        std::uint64_t assigned = 0;
        for (std::size_t i = large; i < files; ++i) {
            sizes[i] = std::max<std::uint64_t>(1, sizes[i] * (totalBytes - largeBytes) / smallSum);
            assigned += sizes[i];
        }
        for (std::size_t i = 0; i < large; ++i)
            sizes[i] = (totalBytes - assigned) / large + (i == 0 ? (totalBytes - assigned) % large : 0);

        bench::GameContent content(0xC0FFEE);
        std::ostringstream text;
        for (std::size_t i = 0; i < files; ++i) {
            const std::string listPath =
                i < large ? "archives\\pack" + std::to_string(i) + ".pak"
                          : "data\\set" + std::to_string(i / 100) + "\\file" + std::to_string(i) + ".bin";
            const fs::path path = LocalPath(root, listPath);
            fs::create_directories(path.parent_path());
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            Md5Context digest;
            digest.Init();
            for (std::uint64_t left = sizes[i]; left > 0;) {
                const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, 8u << 20));
                const std::string bytes = content.Next(piece);
                digest.Update(bytes.data(), bytes.size());
                out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
                left -= piece;
            }
            text << listPath << '\t' << DigestToHex(digest.Final()) << '\t' << sizes[i] << '\n';
        }
        WriteManifest(manifest, text.str());
    }
    return ReadManifest(manifest, 0);
}

// The quick check reads no content, so the files are tiny; 100 to a folder.
DownloadList MakeQuickTree(const fs::path& root, std::size_t files) {
    const fs::path manifest = root.string() + ".manifest";
    if (!fs::exists(manifest)) {
        std::fprintf(stderr, "generating %zu small files in %s...\n", files, root.c_str());
        fs::remove_all(root);
        std::ostringstream text;
        for (std::size_t i = 0; i < files; ++i) {
            const std::string listPath =
                "data\\set" + std::to_string(i / 100) + "\\file" + std::to_string(i) + ".cfg";
            const fs::path path = LocalPath(root, listPath);
            if (i % 100 == 0)
                fs::create_directories(path.parent_path());
            const std::string content = "value=" + std::to_string(i) + "\n";
            std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
            text << listPath << '\t' << std::string(32, '0') << '\t' << content.size() << '\n';
        }
        WriteManifest(manifest, text.str());
    }
    return ReadManifest(manifest, std::bit_cast<std::uint64_t>(1000.0));
}

double RunShell(const std::string& command) {
    return RunChild({"/bin/sh", "-c", command}, {.samplePeak = false}).seconds;
}

// One check of `list` below `root` by a headless worker, as the run calls it. Every file is current, so
// the list must come back empty.
double RunCheck(const fs::path& root, const DownloadList& list, bool quick, DigestMode mode) {
    // The window's controls reduced to what they hold, so the check costs what it costs without a window.
    QuietControls controls;
    const std::vector<std::string> texts(18, "Checking files, please wait...");
    DownloadSettings settings;
    settings.serverUrl = "http://127.0.0.1/";
    WireControls(settings, controls.Controls(), &texts);
    Taskbar* taskbar = nullptr;
    double stamp = 1000.0;
    platform::InlineWindowThread windowThread;
    TDownloaderThread worker(true, settings, taskbar, stamp, windowThread);
    worker.Configuration().localFolder = root;
    worker.Configuration().digestMode = mode;

    DownloadList checked = list;
    const auto started = std::chrono::steady_clock::now();
    CheckLocalFiles(worker.Context(), checked, quick, stamp);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!checked.empty() || worker.Session().total != 0)
        throw std::runtime_error(std::to_string(checked.size()) + " entries not found current");
    return seconds;
}

Options ParseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--full-files")
            options.fullFiles = std::stoul(argv[i + 1]);
        else if (name == "--full-mb")
            options.fullMegabytes = std::stoul(argv[i + 1]);
        else if (name == "--quick-files")
            options.quickFiles = std::stoul(argv[i + 1]);
        else if (name == "--rounds")
            options.rounds = std::stoi(argv[i + 1]);
        else if (name == "--work")
            options.work = argv[i + 1];
        else
            throw std::runtime_error("unknown option " + name);
    }
    if (argc % 2 == 0)
        throw std::runtime_error("options come as --name value");
    return options;
}

std::string Quoted(const fs::path& path) {
    std::string quoted = "'";
    for (char c : path.string())
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace

constexpr const char* kUsage =
    "usage: check-bench [--full-files N] [--full-mb N] [--quick-files N] [--rounds N] [--work DIR]\n"
    "\n"
    "The launcher's local check on a generated warm game folder against what a user would otherwise run:\n"
    "the full check (every file's MD5) against find | xargs -0 -P2 md5sum, and the quick check against\n"
    "find -printf. Reports median times, their ratio and the full check one file at a time.\n"
    "  --full-files N   files in the full-check tree (default 20000)\n"
    "  --full-mb N      megabytes in the full-check tree (default 1024)\n"
    "  --quick-files N  files in the quick-check tree (default 100000)\n"
    "  --rounds N       rounds per side, alternating which side goes first (default 5)\n"
    "  --work DIR       keep the generated trees in DIR (default: a temporary folder, removed)\n";

int main(int argc, char** argv) {
    if (brightmoor::program_info::AnswerStandardOption(argc, argv, "check-bench", kUsage))
        return 0;
    try {
        Options options = ParseOptions(argc, argv);
        const bool keepWork = !options.work.empty();
        if (!keepWork) {
            char pattern[] = "/tmp/brightmoor-check-bench-XXXXXX";
            if (!::mkdtemp(pattern))
                throw std::runtime_error("mkdtemp");
            options.work = pattern;
        }
        fs::create_directories(options.work);
        const fs::path fullRoot = options.work / "full";
        const fs::path quickRoot = options.work / "quick";
        const DownloadList fullList = MakeFullTree(fullRoot, options.fullFiles, options.fullMegabytes);
        const DownloadList quickList = MakeQuickTree(quickRoot, options.quickFiles);

        struct Comparison {
            const char* name;
            fs::path root;
            const DownloadList* list;
            bool quick;
            DigestMode mode;
            std::string command;
            double goal;
        };
        const std::string md5sum =
            "find " + Quoted(fullRoot) + " -type f -print0 | xargs -0 -P2 md5sum > /dev/null";
        // The third row shows what digesting one file after the other on each core would reach.
        const Comparison comparisons[] = {
            {"full check", fullRoot, &fullList, false, DigestMode::SideBySide, md5sum, 0.6},
            {"quick check", quickRoot, &quickList, true, DigestMode::SideBySide,
             "find " + Quoted(quickRoot) + " -type f -printf '%s\\n' > /dev/null", 0.8},
            {"full, 1 by 1", fullRoot, &fullList, false, DigestMode::OneAtATime, md5sum, 0.6},
        };
        // Both trees are read once before timing, so every round sees them warm.
        for (const Comparison& c : comparisons) {
            RunShell(c.command);
            RunCheck(c.root, *c.list, c.quick, c.mode);
        }

        std::vector<double> ours[std::size(comparisons)], theirs[std::size(comparisons)];
        for (int round = 0; round < options.rounds; ++round) {
            for (std::size_t k = 0; k < std::size(comparisons); ++k) {
                const Comparison& c = comparisons[k];
                for (int side = 0; side < 2; ++side) {
                    if ((round + side) % 2 == 0)
                        ours[k].push_back(RunCheck(c.root, *c.list, c.quick, c.mode));
                    else
                        theirs[k].push_back(RunShell(c.command));
                }
            }
        }

        std::printf("%u logical processors, %d rounds\n", std::thread::hardware_concurrency(),
                    options.rounds);
        std::printf("%-12s %8s %10s %10s %8s %6s\n", "check", "files", "ours s", "tool s", "ratio", "goal");
        for (std::size_t k = 0; k < std::size(comparisons); ++k) {
            const Comparison& c = comparisons[k];
            std::printf("%-12s %8zu %10.3f %10.3f %7.2fx %5.1fx\n", c.name, c.list->size(), Median(ours[k]),
                        Median(theirs[k]), Median(ours[k]) / Median(theirs[k]), c.goal);
        }
        for (std::size_t k = 0; k < std::size(comparisons); ++k) {
            std::printf("%-12s spread (min-max s): ours %s, tool %s\n", comparisons[k].name,
                        bench::SpreadText(ours[k], 3).c_str(), bench::SpreadText(theirs[k], 3).c_str());
        }
        std::printf("tools: full = find | xargs -0 -P2 md5sum, quick = find -printf '%%s\\n'\n");
        if (!keepWork)
            fs::remove_all(options.work);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "check-bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
