// How the launcher's file transfer (libcurl into the streaming bzip2 decoder, digest and file) compares
// with what a user would otherwise run, `curl -s URL | bzip2 -dc > file`, and with the same pipeline
// through `lbzip2 -dc -n2` (the fastest parallel decoder Debian ships), on the same objects served over
// loopback: one large game-like object and one reply of thousands of small streams. Rounds alternate
// which side goes first; the report gives median times with their spread, their ratios and our peak
// resident memory.

#include <bzlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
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
#include "engine/transfer/sha256_context.h"
#include "fetch_child.h"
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

// Command-line settings with their defaults; ParseOptions fills them from name and value pairs.
struct Options {
    std::size_t objectMegabytes = 300;
    std::size_t fileCount = 5000;
    int rounds = 5;
    fs::path work;            // kept between runs when given, so the objects are generated once
    std::string windowChild;  // transfer-bench-window: the same fetch with every window call through Qt
};

// One object the server offers and what fetching it must yield; MakeBatch leaves signedListPath
// empty.
struct Served {
    std::string name;   // URL path and file name in the work folder
    fs::path listPath;  // the entries the reply carries
    // Sum of the uncompressed sizes, which the output folder must reach after every fetch.
    std::uint64_t outputBytes = 0;
    fs::path signedListPath = {};  // the same entries with the SHA-256 and length a signed release lists
};

// One bzip2 stream of `megabytes` of game-like content, compressed piece by piece at level 9 (what the
// server's tools would produce).
Served MakeLargeObject(const fs::path& work, const std::string& name, std::size_t megabytes,
                       std::uint64_t seed) {
    // The size is in MiB: 300 gives 300 << 20 = 314,572,800 uncompressed bytes.
    Served served{name, work / (name + ".list"), megabytes << 20, work / (name + ".signed.list")};
    const fs::path objectPath = work / name;
    // Both lists are written only after the object is complete, so their presence means the object
    // is reused; the object file itself is not re-read.
    if (fs::exists(served.listPath) && fs::exists(served.signedListPath))
        return served;
    std::fprintf(stderr, "generating %s (%zu MB)...\n", name.c_str(), megabytes);
    bench::GameContent content(seed);
    // MD5 and SHA-256 are taken over the uncompressed pieces as they are generated, so the whole
    // content is never held in memory at once.
    engine::Md5Context digest;
    digest.Init();
    engine::Sha256Context sha256;
    sha256.Init();
    // Value-initialised, so the allocator fields are null and libbzip2 uses its default allocator.
    bz_stream stream{};
    if (BZ2_bzCompressInit(&stream, 9, 0, 0) != BZ_OK)
        throw std::runtime_error("BZ2_bzCompressInit");
    std::ofstream out(objectPath, std::ios::binary | std::ios::trunc);
    // Compressed output is drained through a 1 MiB block and written as it is produced.
    std::vector<char> block(1 << 20);
    std::uint64_t compressed = 0;
    for (std::size_t left = served.outputBytes; left > 0 || stream.avail_in == 0;) {
        // Up to 8 MiB is generated per step: 314,572,800 bytes make 37 full pieces and a last one
        // of 4 MiB.
        const std::size_t piece = std::min<std::size_t>(left, 8u << 20);
        std::string input = content.Next(piece);
        left -= piece;
        digest.Update(input.data(), input.size());
        sha256.Update(input.data(), input.size());
        stream.next_in = input.data();
        stream.avail_in = static_cast<unsigned>(input.size());
        // Every piece but the last is fed with BZ_RUN; the last uses BZ_FINISH, which also flushes
        // what the compressor still holds.
        const int action = left == 0 ? BZ_FINISH : BZ_RUN;
        int result;
        do {
            stream.next_out = block.data();
            stream.avail_out = static_cast<unsigned>(block.size());
            result = BZ2_bzCompress(&stream, action);
            out.write(block.data(), static_cast<std::streamsize>(block.size() - stream.avail_out));
            // compressed counts every byte written, the length the list records.
            compressed += block.size() - stream.avail_out;
        } while (action == BZ_FINISH ? result != BZ_STREAM_END : stream.avail_in > 0);
        if (left == 0)
            break;
    }
    BZ2_bzCompressEnd(&stream);
    out.close();
    // The list line is tab-separated: the path in the game folder with backslashes, the MD5 of the
    // uncompressed content and the compressed length.
    const std::string line =
        "game\\" + name + ".pak\t" + engine::DigestToHex(digest.Final()) + '\t' + std::to_string(compressed);
    std::ofstream(served.listPath) << line << '\n';
    // The signed list appends the SHA-256 and the uncompressed length to the same line.
    std::ofstream(served.signedListPath)
        << line << '\t' << engine::DigestToHex(sha256.Final()) << '\t' << served.outputBytes << '\n';
    return served;
}

// A batch reply: `count` files of 1 to 64 KiB, each its own stream, back to back.
Served MakeBatch(const fs::path& work, std::size_t count, std::uint64_t seed) {
    Served served{"batch.bz2", work / "batch.list", 0};
    bench::GameContent content(seed);
    // The sizes come from the same step and formula as the sync benchmark's release: 1,024 to
    // 65,536 bytes each.
    std::uint64_t state = seed;
    std::vector<std::size_t> sizes;
    for (std::size_t i = 0; i < count; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        sizes.push_back(1024 + (state >> 33) % (63 * 1024 + 1));
        served.outputBytes += sizes.back();
    }
    // Sizes and total are computed before this check, so a reused batch still reports its expected
    // output.
    if (fs::exists(served.listPath))
        return served;
    std::fprintf(stderr, "generating %zu small files...\n", count);
    std::ofstream out(work / served.name, std::ios::binary | std::ios::trunc);
    std::ofstream list(served.listPath);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string file = content.Next(sizes[i]);
        // Each file is a complete bzip2 stream and the streams are written back to back, which
        // bzip2 -dc decodes as the concatenation of all files.
        const std::string compressed = engine::Bz2Compress(file.data(), file.size(), 9, 0, 0);
        out.write(compressed.data(), static_cast<std::streamsize>(compressed.size()));
        engine::Md5Context digest;
        digest.Init();
        digest.Update(file.data(), file.size());
        // One line per stream in reply order, with the compressed length that marks where the next
        // stream begins.
        list << "data\\set" << i / 500 << "\\file" << i << ".bin\t" << engine::DigestToHex(digest.Final())
             << '\t' << compressed.size() << '\n';
    }
    return served;
}

// Sums every regular file in the folder, whether our fetch wrote one file per entry or a pipeline
// wrote pipeline.out.
std::uint64_t FolderBytes(const fs::path& folder) {
    std::uint64_t bytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file())
            bytes += entry.file_size();
    }
    return bytes;
}

Options ParseOptions(int argc, char** argv) {
    Options options;
    // Reads name and value pairs; an unknown name throws, while a trailing name without a value is
    // ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--size-mb")
            options.objectMegabytes = std::stoul(argv[i + 1]);
        else if (name == "--files")
            options.fileCount = std::stoul(argv[i + 1]);
        else if (name == "--rounds")
            options.rounds = std::stoi(argv[i + 1]);
        else if (name == "--work")
            options.work = argv[i + 1];
        else if (name == "--window-child")
            options.windowChild = argv[i + 1];
        else
            throw std::runtime_error("unknown option " + name);
    }
    return options;
}

}  // namespace

constexpr const char* kUsage =
    "usage: transfer-bench [--size-mb N] [--files N] [--rounds N] [--work DIR] [--window-child PROGRAM]\n"
    "\n"
    "The launcher's file transfer (libcurl into the streaming decoder, digest and file) against\n"
    "curl -s URL | bzip2 -dc > file and curl -s URL | lbzip2 -dc -n2 > file, on objects served over\n"
    "loopback: one large game-like object, a batch reply of small streams, and an object a tenth the size.\n"
    "Reports median times, ratios and our peak resident memory.\n"
    "  --size-mb N            size of the large object in megabytes (default 300)\n"
    "  --files N              streams in the batch reply (default 5000)\n"
    "  --rounds N             rounds per side, alternating which goes first (default 5)\n"
    "  --work DIR             keep the generated objects in DIR (default: a temporary folder, removed)\n"
    "  --window-child PROGRAM run our side through PROGRAM (transfer-bench-window: window-thread calls)\n";

int main(int argc, char** argv) {
    if (brightmoor::program_info::AnswerStandardOption(argc, argv, "transfer-bench", kUsage))
        return 0;
    // Child mode: the benchmark runs itself with --fetch URL LIST OUTPUT, so our side is timed and
    // its memory sampled as a separate process, like the shell pipelines.
    if (argc == 5 && std::strcmp(argv[1], "--fetch") == 0)
        return bench::FetchWithEngine(argv[2], argv[3], argv[4]);
    try {
        Options options = ParseOptions(argc, argv);
        const bool keepWork = !options.work.empty();
        if (!keepWork) {
            char pattern[] = "/tmp/brightmoor-bench-XXXXXX";
            if (!::mkdtemp(pattern))
                throw std::runtime_error("mkdtemp");
            options.work = pattern;
        }
        // The running binary's own path, used to start those children.
        const std::string self = fs::canonical("/proc/self/exe").string();
        const fs::path objects = options.work / "objects";
        fs::create_directories(objects);
        // The small object shows whether our memory grows with the object's size.
        const std::vector<Served> served = {
            MakeLargeObject(objects, "object.bz2", options.objectMegabytes, 0x5EED),
            MakeBatch(objects, options.fileCount, 0xBA7C),
            MakeLargeObject(objects, "small.bz2", std::max<std::size_t>(1, options.objectMegabytes / 10),
                            0x5A11),
        };

        bench::LoopbackServer server;
        server.ServeFolder(objects);
        const std::string base = server.Start();
        const fs::path output = options.work / "out";

        std::printf("%-12s %10s %10s %8s %10s %8s %12s\n", "object", "ours s", "pipe s", "ratio", "lbzip2 s",
                    "ratio", "our peak RSS");
        for (std::size_t k = 0; k < served.size(); ++k) {
            const Served& object = served[k];
            // served[0] is the large object, served[1] the batch and served[2] the small object;
            // only the first two are compared.
            const bool compared = k < 2;
            std::vector<double> ours, pipeline, parallelPipeline, window, signedRelease;
            long peak = 0;
            // The small object gets one round of our side only.
            for (int round = 0; round < (compared ? options.rounds : 1); ++round) {
                for (int side = 0; side < 2; ++side) {
                    // Round 0 runs ours then the pipelines, round 1 the pipelines then ours, and
                    // so on.
                    const bool oursNow = (round + side) % 2 == 0;
                    if (!compared && !oursNow)
                        continue;
                    fs::remove_all(output);
                    fs::create_directories(output);
                    if (oursNow) {
                        const ChildRun run = RunChild(
                            {self, "--fetch", base + object.name, object.listPath.string(), output.string()});
                        ours.push_back(run.seconds);
                        peak = std::max(peak, run.peakKilobytes);
                        // A wrong total ends the run with an error instead of recording a time for
                        // a bad transfer.
                        if (FolderBytes(output) != object.outputBytes)
                            throw std::runtime_error("our output has the wrong size");
                        // A signed release adds SHA-256 and the length bound beside MD5.
                        if (k == 0) {
                            fs::remove_all(output);
                            fs::create_directories(output);
                            signedRelease.push_back(
                                RunChild({self, "--fetch", base + object.name, object.signedListPath.string(),
                                          output.string()})
                                    .seconds);
                            if (FolderBytes(output) != object.outputBytes)
                                throw std::runtime_error("the signed fetch's output has the wrong size");
                        }
                        // The window child runs only for compared objects and only with
                        // --window-child; otherwise window stays empty and its report line is
                        // skipped.
                        if (compared && !options.windowChild.empty()) {
                            fs::remove_all(output);
                            fs::create_directories(output);
                            window.push_back(RunChild({options.windowChild, "--fetch", base + object.name,
                                                       object.listPath.string(), output.string()})
                                                 .seconds);
                            if (FolderBytes(output) != object.outputBytes)
                                throw std::runtime_error("the window fetch's output has the wrong size");
                        }
                    } else {
                        // The single-core pipeline, and the same with the fastest parallel decoder Debian
                        // ships on two threads.
                        for (const char* decoder : {"bzip2 -dc", "lbzip2 -dc -n2"}) {
                            fs::remove_all(output);
                            fs::create_directories(output);
                            // One shell per decoder with curl piping into it; the output is the
                            // single file pipeline.out, so the batch's streams come out as one
                            // concatenation whose size must match outputBytes.
                            const std::string command = "curl -s '" + base + object.name + "' | " + decoder +
                                                        " > '" + (output / "pipeline.out").string() + "'";
                            (decoder[0] == 'b' ? pipeline : parallelPipeline)
                                .push_back(RunChild({"/bin/sh", "-c", command}).seconds);
                            if (FolderBytes(output) != object.outputBytes)
                                throw std::runtime_error("the pipeline's output has the wrong size");
                        }
                    }
                }
            }
            if (compared) {
                // Both ratios are our median over the other side's, so below 1 means our fetch was
                // faster.
                std::printf("%-12s %10.2f %10.2f %7.2fx %10.2f %7.2fx %9.1f MB\n", object.name.c_str(),
                            Median(ours), Median(pipeline), Median(ours) / Median(pipeline),
                            Median(parallelPipeline), Median(ours) / Median(parallelPipeline),
                            static_cast<double>(peak) / 1024.0);
                std::printf("%-12s spread (min-max s): ours %s, pipe %s, lbzip2 %s\n", object.name.c_str(),
                            bench::SpreadText(ours).c_str(), bench::SpreadText(pipeline).c_str(),
                            bench::SpreadText(parallelPipeline).c_str());
            } else {
                std::printf("%-12s %10.2f %10s %8s %10s %8s %9.1f MB\n", object.name.c_str(), Median(ours),
                            "-", "-", "-", "-", static_cast<double>(peak) / 1024.0);
            }
            if (!signedRelease.empty()) {
                // The ratio is the signed fetch's median over the MD5-only median from the same
                // rounds.
                std::printf("%-12s signed release (SHA-256 and length beside MD5): %.2f s, %.3fx MD5 only\n",
                            object.name.c_str(), Median(signedRelease), Median(signedRelease) / Median(ours));
            }
            if (!window.empty()) {
                std::printf("%-12s through the Qt window thread: %.2f s, %.2fx the inline fetch\n",
                            object.name.c_str(), Median(window), Median(window) / Median(ours));
            }
            std::fflush(stdout);
        }
        server.Stop();
        // With --work the objects stay for the next run and only the output folder is removed.
        if (!keepWork)
            fs::remove_all(options.work);
        else
            fs::remove_all(output);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "transfer-bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
