// brightmoor-update bringing an empty folder up to a release (one large object fetched alone, thousands
// of small files in batches through download.php) against the shell loop a user would otherwise write:
// `curl -s URL | bzip2 -dc > file` for every object. Both run against the same server on 127.0.0.1 in
// the same run; the report gives median times with their spread, their ratio and our peak resident
// memory, also for a release a tenth the size to show that memory does not grow with the release.

#include <bzlib.h>
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "child_run.h"
#include "engine/transfer/bz2_compress.h"
#include "engine/transfer/md5_context.h"
#include "game_content.h"
#include "loopback_server.h"
#include "program_info/standard_options.h"
#include "sample_summary.h"

namespace fs = std::filesystem;
using namespace brightmoor;

namespace {

using bench::ChildRun;
using bench::Median;
using bench::RunChild;

// A generated release as the benchmark needs it: where it lives on disk, the relative paths in the
// order files.xml lists them, and the sum of the uncompressed sizes that a finished update folder
// must add up to.
struct Release {
    fs::path folder;                 // files.xml and the objects
    std::vector<std::string> paths;  // "/" between folders
    std::uint64_t bytes = 0;         // uncompressed
};

// Hex MD5 of the uncompressed bytes, the value written into each entry's hash attribute.
std::string Md5Hex(const std::string& bytes) {
    engine::Md5Context digest;
    digest.Init();
    digest.Update(bytes.data(), bytes.size());
    return engine::DigestToHex(digest.Final());
}

// Takes the path by value and turns every '/' into a backslash, so "data/set0/file3.bin" becomes
// "data\set0\file3.bin", the separator files.xml uses.
std::string Backslashed(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// A release of one large file of `largeMegabytes` and `smallCount` files of 1 to 64 KiB.
Release MakeRelease(const fs::path& folder, std::size_t largeMegabytes, std::size_t smallCount,
                    std::uint64_t seed) {
    // Sizes and paths are built in the same order, so sizes[i] belongs to paths[i]; index 0 is
    // always the large file, e.g. 140 MB gives 140 << 20 = 146,800,640 bytes.
    Release release{folder, {}, 0};
    std::vector<std::size_t> sizes = {largeMegabytes << 20};
    release.paths.push_back("game/large.pak");
    std::uint64_t state = seed;
    for (std::size_t i = 0; i < smallCount; ++i) {
        // A fixed linear congruential step started from `seed`, so the same seed always yields the
        // same sizes; only the bits from 33 up are used below.
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // 1024 plus a value from 0 to 64,512 gives 1,024 to 65,536 bytes, the 1 to 64 KiB of the
        // comment above.
        sizes.push_back(1024 + (state >> 33) % (63 * 1024 + 1));
        // 500 files per folder: file 1234 goes to data/set2/file1234.bin.
        release.paths.push_back("data/set" + std::to_string(i / 500) + "/file" + std::to_string(i) + ".bin");
    }
    // The total is computed before the existence check, so a release kept from an earlier run in
    // --work still reports its size without being regenerated; its files are not checked against
    // the seed.
    for (std::size_t size : sizes)
        release.bytes += size;
    // files.xml is written only after every object, so its presence marks a finished generation
    // and an interrupted one is generated again.
    if (fs::exists(folder / "files.xml"))
        return release;
    std::fprintf(stderr, "generating %s (%zu files)...\n", folder.c_str(), sizes.size());
    // The content has its own generator on the same seed, so the same seed writes the same bytes
    // on every run.
    bench::GameContent content(seed);
    std::string list = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<files>\n";
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const std::string file = content.Next(sizes[i]);
        // Each object is its own bzip2 stream at level 9, stored under its path with ".bz2"
        // appended; that suffix is what the shell loop requests.
        const std::string object = engine::Bz2Compress(file.data(), file.size(), 9, 0, 0);
        const fs::path objectPath = folder / (release.paths[i] + ".bz2");
        fs::create_directories(objectPath.parent_path());
        std::ofstream(objectPath, std::ios::binary)
            .write(object.data(), static_cast<std::streamsize>(object.size()));
        // size is the compressed object's length while hash is the MD5 of the uncompressed file;
        // every entry carries the same timestamp.
        list += "<normal path=\"" + Backslashed(release.paths[i]) + "\" size=\"" +
                std::to_string(object.size()) + "\" hash=\"" + Md5Hex(file) +
                "\" timestamp=\"3FF0000000000000\" />\n";
    }
    list += "</files>\n";
    std::ofstream(folder / "files.xml") << list;
    return release;
}

// What an update server does: the list and the objects as files, batches through "download.php".
void ServeReleases(bench::LoopbackServer& loopback, const fs::path& root) {
    // Static files (files.xml and the .bz2 objects) come from the folder; the POST route below
    // adds batches.
    loopback.ServeFolder(root);
    httplib::Server& server = loopback.Routes();
    // The captured group is the release name in the URL, e.g. "full" in /full/download.php, and
    // selects the subfolder of root.
    server.Post(R"(/(\w+)/download\.php)", [root](const httplib::Request& request,
                                                  httplib::Response& response) {
        // The files parameter is a bzip2-compressed list of names separated by '*'.
        const std::string compressed = request.get_param_value("files");
        // Decompresses into a fixed 16 MiB buffer; a list that decodes to more fails with a result
        // other than BZ_OK and the request gets 400. size goes in as the capacity and comes back
        // as the decoded length, which the resize keeps.
        std::string names(16 << 20, '\0');
        auto size = static_cast<unsigned>(names.size());
        if (BZ2_bzBuffToBuffDecompress(names.data(), &size, const_cast<char*>(compressed.data()),
                                       static_cast<unsigned>(compressed.size()), 0, 0) != BZ_OK) {
            response.status = 400;
            return;
        }
        names.resize(size);
        auto paths = std::make_shared<std::vector<fs::path>>();
        for (std::size_t start = 0;;) {
            // When no '*' is left, find returns npos and substr takes the rest, so the last name
            // is added before the loop breaks: "a*b" yields a and b.
            const std::size_t end = names.find('*', start);
            std::string name = names.substr(start, end - start);
            // Names arrive with backslashes as in files.xml and are turned back into folder
            // separators.
            std::replace(name.begin(), name.end(), '\\', '/');
            paths->push_back(root / request.matches[1].str() / name);
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
        // paths and index are shared pointers because the content provider outlives this handler
        // and is called once per chunk; each call sends one whole object and advances index, and
        // the call after the last object ends the reply.
        auto index = std::make_shared<std::size_t>(0);
        response.set_chunked_content_provider(
            "application/octet-stream", [paths, index](std::size_t, httplib::DataSink& sink) {
                if (*index == paths->size()) {
                    sink.done();
                    return true;
                }
                std::ifstream in((*paths)[(*index)++], std::ios::binary);
                std::vector<char> chunk(256 * 1024);
                // Reads 256 KiB at a time; the gcount test also sends the short final read, which
                // sets failbit. A false return from sink.write stops the reply.
                while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
                    if (!sink.write(chunk.data(), static_cast<std::size_t>(in.gcount())))
                        return false;
                }
                return true;
            });
    });
}

// Sums the regular files under folder, leaving out any named data.dat, so the result can be
// compared with Release::bytes.
std::uint64_t FolderBytes(const fs::path& folder) {
    std::uint64_t bytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file() && entry.path().filename() != "data.dat")
            bytes += entry.file_size();
    }
    return bytes;
}

}  // namespace

constexpr const char* kUsage =
    "usage: sync-bench [--large-mb N] [--files N] [--rounds N] [--work DIR]\n"
    "\n"
    "brightmoor-update bringing an empty folder up to a generated release served on 127.0.0.1 against the\n"
    "shell loop curl -s URL | bzip2 -dc > file for every object. Reports median times, their ratio and our\n"
    "peak resident memory, for the release and for one a tenth its size.\n"
    "  --large-mb N  size of the one large file in megabytes (default 140)\n"
    "  --files N     number of small files (default 5000)\n"
    "  --rounds N    rounds per side (default 3)\n"
    "  --work DIR    keep the generated releases in DIR (default: a temporary folder, removed)\n";

int main(int argc, char** argv) {
    if (brightmoor::program_info::AnswerStandardOption(argc, argv, "sync-bench", kUsage))
        return 0;
    std::size_t largeMegabytes = 140, smallCount = 5000;
    int rounds = 3;
    fs::path work;
    // Options are read as name and value pairs; a trailing name with no value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--large-mb")
            largeMegabytes = std::stoul(argv[i + 1]);
        else if (name == "--files")
            smallCount = std::stoul(argv[i + 1]);
        else if (name == "--rounds")
            rounds = std::stoi(argv[i + 1]);
        else if (name == "--work")
            work = argv[i + 1];
        else {
            std::fprintf(stderr, "unknown option %s\n", name.c_str());
            return 2;
        }
    }
    try {
        // Without --work the releases go to a fresh mkdtemp folder removed at the end; with it
        // they are kept, and MakeRelease reuses every release whose files.xml exists.
        const bool keepWork = !work.empty();
        if (!keepWork) {
            char pattern[] = "/tmp/brightmoor-sync-bench-XXXXXX";
            if (!::mkdtemp(pattern))
                throw std::runtime_error("mkdtemp");
            work = pattern;
        }
        const fs::path releases = work / "releases";
        // The tenth release keeps at least one megabyte for its large file: --large-mb 5 gives 5 /
        // 10 = 0, raised to 1.
        const std::vector<std::pair<std::string, Release>> set = {
            {"full", MakeRelease(releases / "full", largeMegabytes, smallCount, 0x5EED)},
            {"tenth", MakeRelease(releases / "tenth", std::max<std::size_t>(1, largeMegabytes / 10),
                                  smallCount / 10, 0x7E47)},
        };

        bench::LoopbackServer server;
        ServeReleases(server, releases);
        const std::string root = server.Start();
        const fs::path output = work / "out";

        std::printf("%-7s %9s %10s %10s %8s %12s\n", "release", "MB", "ours s", "loop s", "ratio",
                    "our peak RSS");
        for (const auto& [name, release] : set) {
            // Each release is reached under its own name below the server's root, e.g. root +
            // "full/".
            const std::string base = root + name + "/";
            // The shell loop reads its paths from this file, one per line with '/' separators.
            const fs::path pathsFile = work / (name + ".paths");
            {
                std::ofstream paths(pathsFile);
                for (const std::string& path : release.paths)
                    paths << path << '\n';
            }
            // Only the full release is timed against the loop; the tenth runs our side once, for
            // its time and peak memory.
            const bool compared = name == "full";
            std::vector<double> ours, loop;
            long peak = 0;
            for (int round = 0; round < (compared ? rounds : 1); ++round) {
                for (int side = 0; side < 2; ++side) {
                    // Round 0 runs ours then the loop, round 1 the loop then ours, and so on, so
                    // neither side always runs second.
                    const bool oursNow = (round + side) % 2 == 0;
                    if (!compared && !oursNow)
                        continue;
                    // Each side starts from an empty output folder.
                    fs::remove_all(output);
                    fs::create_directories(output);
                    if (oursNow) {
                        const ChildRun run = RunChild({BRIGHTMOOR_UPDATE_PATH, "--server", base, "--dir",
                                                       output.string(), "--game-path", "game\\game"},
                                                      {.discardOutput = true});
                        ours.push_back(run.seconds);
                        // Only our runs feed peak, the largest peak in kilobytes over all of them.
                        peak = std::max(peak, run.peakKilobytes);
                    } else {
                        // For each path: create its folder, fetch base/path.bz2 and decompress it
                        // to the path, one curl and one bzip2 process per object.
                        const std::string script =
                            "cd '" + output.string() +
                            "' && while IFS= read -r p; do mkdir -p \"$(dirname \"$p\")\" && "
                            "curl -s \"" +
                            base + "$p.bz2\" | bzip2 -dc > \"$p\"; done < '" + pathsFile.string() + "'";
                        loop.push_back(
                            RunChild({"/bin/bash", "-c", script}, {.discardOutput = true}).seconds);
                    }
                    // Both sides must leave exactly the release's uncompressed bytes; a short or
                    // failed transfer ends the benchmark with an error instead of a time.
                    if (FolderBytes(output) != release.bytes)
                        throw std::runtime_error("output of the wrong size");
                }
            }
            const double megabytes = static_cast<double>(release.bytes) / 1e6;
            if (compared) {
                // The ratio is ours over the loop, so below 1 means brightmoor-update was faster;
                // peak kilobytes over 1024 give the MB column.
                std::printf("%-7s %9.0f %10.2f %10.2f %7.2fx %9.1f MB\n", name.c_str(), megabytes,
                            Median(ours), Median(loop), Median(ours) / Median(loop),
                            static_cast<double>(peak) / 1024.0);
                std::printf("%-7s spread (min-max s): ours %s, loop %s\n", name.c_str(),
                            bench::SpreadText(ours).c_str(), bench::SpreadText(loop).c_str());
            } else {
                std::printf("%-7s %9.0f %10.2f %10s %8s %9.1f MB\n", name.c_str(), megabytes, Median(ours),
                            "-", "-", static_cast<double>(peak) / 1024.0);
            }
            std::fflush(stdout);
        }
        server.Stop();
        // The output folder is removed even with --work; only the releases are kept.
        fs::remove_all(output);
        if (!keepWork)
            fs::remove_all(work);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "sync-bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
