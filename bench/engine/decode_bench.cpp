// The bzip2 decoder alone, without the network: a 300 MB game-like object (one level 9 stream) decoded
// by the launcher's parallel decoder with 1 and 2 decoder threads and by its inline decoder, against
// `lbzip2 -dc -n2` (the fastest parallel decoder Debian ships) and `bzip2 -dc`, on the same file in the
// same run. The compressed file is read from the page cache by everyone and the output goes to
// /dev/null, so the figures are decoding alone. Rounds rotate the order; the report gives median times,
// ratios and each side's peak resident memory. A second table times small streams inline and on the
// pool, which is where the threshold between the two comes from.

#include <bzlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "child_run.h"
#include "engine/transfer/bz2_compress.h"
#include "engine/transfer/bz2_decoder.h"
#include "engine/transfer/md5_context.h"
#include "engine/transfer/parallel_bz2_decoder.h"
#include "game_content.h"
#include "program_info/standard_options.h"
#include "sample_summary.h"

namespace fs = std::filesystem;
using namespace brightmoor;

namespace {

// This size is also used by CompareSmallStreams to feed the pool, so both paths see network-sized
// input.
constexpr std::size_t kReadChunk = 16 * 1024;  // what libcurl hands its write callback

// Writes where the tools write: /dev/null. Counts and, when asked, digests.
class NullSink final : public engine::DecodedSink {
  public:
    // The MD5 context is only initialised when digesting, so Hex is meaningful only for a sink
    // built with `digest` set.
    explicit NullSink(bool digest) : digesting_(digest) {
        if (digesting_)
            digest_.Init();
    }
    bool Write(const char* data, std::size_t size) override {
        bytes += size;
        if (digesting_)
            digest_.Update(data, size);
        // Returns true only when the whole buffer went to /dev/null in one write.
        return ::write(null_, data, size) == static_cast<ssize_t>(size);
    }
    // Finalises the digest, so it gives the content's MD5 only once, after the last Write.
    std::string Hex() { return engine::DigestToHex(digest_.Final()); }
    ~NullSink() override { ::close(null_); }

    // Counts every byte passed to Write, digesting or not; the child prints it after the hex
    // digest.
    std::uint64_t bytes = 0;

  private:
    // Opened when the sink is built and closed by the destructor, so each sink owns one
    // descriptor.
    int null_ = ::open("/dev/null", O_WRONLY);
    bool digesting_;
    engine::Md5Context digest_;
};

// Decodes `path` read in libcurl-sized chunks: with `threads` decoder threads, or inline when 0.
// Prints the output's MD5 when `digest` is set. Returns the process exit code.
int DecodeChild(const std::string& path, unsigned threads, bool digest) {
    const int file = ::open(path.c_str(), O_RDONLY);
    if (file < 0)
        return 3;
    NullSink sink(digest);
    std::vector<char> chunk(kReadChunk);
    // The pool is built even for an inline run, with at least one thread, but only started when
    // `threads` is positive.
    engine::ParallelBz2Decoder parallel(threads == 0 ? 1 : threads);
    engine::Bz2Decoder serial;
    // Output buffer for the inline decoder; each Decode call produces at most 64 KiB into it.
    std::vector<char> block(65536);
    if (threads > 0)
        parallel.Start();
    else
        serial.Start();
    bool ended = false;
    // Reading stops at end of file or once the stream has ended; input left after the stream end
    // is never decoded.
    for (ssize_t got; !ended && (got = ::read(file, chunk.data(), chunk.size())) > 0;) {
        const auto size = static_cast<std::size_t>(got);
        if (threads > 0) {
            // The pool writes its output to the sink itself; only the outcome is checked here.
            const engine::FeedResult result = parallel.Feed(chunk.data(), size, sink);
            if (result.outcome == engine::DecodeOutcome::StreamEnd)
                ended = true;
            else if (result.outcome != engine::DecodeOutcome::Ok)
                return 4;
            continue;
        }
        // One read chunk can take several Decode calls, since each consumes only as much input as
        // fits the 64 KiB of output.
        for (std::size_t offset = 0; offset < size && !ended;) {
            const engine::DecodeStep step =
                serial.Decode(chunk.data() + offset, size - offset, block.data(), block.size());
            sink.Write(block.data(), step.produced);
            offset += step.consumed;
            if (step.outcome == engine::DecodeOutcome::StreamEnd)
                ended = true;
            else if (step.outcome != engine::DecodeOutcome::Ok)
                return 4;
        }
    }
    ::close(file);
    // Exit code 5 means the file ran out before the bzip2 stream ended; 3 is an unopenable file
    // and 4 a decode error.
    if (!ended)
        return 5;
    if (digest)
        std::printf("%s %llu\n", sink.Hex().c_str(), static_cast<unsigned long long>(sink.bytes));
    return 0;
}

using bench::ChildRun;
using bench::Median;
using bench::RunChild;

// One level 9 stream of `megabytes` of game-like content; returns the content's MD5.
std::string MakeObject(const fs::path& path, std::size_t megabytes) {
    // The digest file is written only after the object has been renamed into place, so its
    // presence marks a finished object that can be reused.
    const fs::path digestPath = path.string() + ".md5";
    if (fs::exists(digestPath)) {
        std::string hex;
        std::ifstream(digestPath) >> hex;
        return hex;
    }
    std::fprintf(stderr, "generating %zu MB...\n", megabytes);
    bench::GameContent content(0x5EED);
    engine::Md5Context digest;
    digest.Init();
    bz_stream stream{};
    // Block size 9 (900 kB blocks), no verbosity, default work factor.
    if (BZ2_bzCompressInit(&stream, 9, 0, 0) != BZ_OK)
        throw std::runtime_error("BZ2_bzCompressInit");
    // Output goes to a side name first, so an interrupted generation never leaves a partial object
    // under the final name.
    const fs::path partial = path.string() + ".partial";
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    std::vector<char> block(1 << 20);
    // The shift makes the size in MiB: 300 gives 314572800 bytes, compressed in 8 MiB pieces.
    for (std::size_t left = megabytes << 20; left > 0;) {
        const std::size_t piece = std::min<std::size_t>(left, 8u << 20);
        std::string input = content.Next(piece);
        left -= piece;
        digest.Update(input.data(), input.size());
        stream.next_in = input.data();
        stream.avail_in = static_cast<unsigned>(input.size());
        // Only the last piece is compressed with BZ_FINISH, so the whole object becomes one
        // stream.
        const int action = left == 0 ? BZ_FINISH : BZ_RUN;
        int result;
        do {
            stream.next_out = block.data();
            stream.avail_out = static_cast<unsigned>(block.size());
            result = BZ2_bzCompress(&stream, action);
            out.write(block.data(), static_cast<std::streamsize>(block.size() - stream.avail_out));
        } while (action == BZ_FINISH ? result != BZ_STREAM_END : stream.avail_in > 0);
    }
    BZ2_bzCompressEnd(&stream);
    out.close();
    fs::rename(partial, path);
    const std::string hex = engine::DigestToHex(digest.Final());
    std::ofstream(digestPath) << hex << '\n';
    return hex;
}

// Small streams: the time to decode each inline and on the pool, in this process.
void CompareSmallStreams() {
    std::printf("\n%-16s %12s %12s %8s\n", "stream (bz2)", "inline ms", "pool ms", "ratio");
    bench::GameContent content(0x5A11);
    for (std::size_t kilobytes : {256, 512, 1024, 2048, 4096, 8192}) {
        // Twice the byte count at about 2:1 compression makes each stream roughly its label in
        // kilobytes, e.g. 256 gives 524288 input bytes.
        const std::string input = content.Next(kilobytes * 2048);  // compresses about 2:1
        const std::string stream = engine::Bz2Compress(input.data(), input.size(), 9, 0, 0);
        std::vector<double> inlineTimes, poolTimes;
        // Both decoders are built once per size outside the timed region and restarted with Start
        // in each round.
        engine::ParallelBz2Decoder parallel(2);
        engine::Bz2Decoder serial;
        std::vector<char> block(65536);
        for (int round = 0; round < 5; ++round) {
            // A new non-digesting sink per round, so writes to /dev/null are timed on both paths.
            NullSink sink(false);
            auto started = std::chrono::steady_clock::now();
            serial.Start();
            // The inline path is handed the whole stream at once and stops at the stream end or on
            // any error.
            for (std::size_t offset = 0; offset < stream.size();) {
                const engine::DecodeStep step =
                    serial.Decode(stream.data() + offset, stream.size() - offset, block.data(), block.size());
                sink.Write(block.data(), step.produced);
                offset += step.consumed;
                if (step.outcome != engine::DecodeOutcome::Ok)
                    break;
            }
            inlineTimes.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
                    .count());
            started = std::chrono::steady_clock::now();
            parallel.Start();
            // The pool is fed in libcurl-sized chunks, as the download path would feed it; any
            // outcome other than Ok, including the stream end, stops the feeding.
            for (std::size_t offset = 0; offset < stream.size(); offset += kReadChunk) {
                const std::size_t size = std::min(kReadChunk, stream.size() - offset);
                if (parallel.Feed(stream.data() + offset, size, sink).outcome != engine::DecodeOutcome::Ok)
                    break;
            }
            poolTimes.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
                    .count());
        }
        // The ratio is pool over inline, so a value above 1 means the pool is slower at that
        // stream size.
        std::printf("%13.2f MB %12.1f %12.1f %7.2fx\n", static_cast<double>(stream.size()) / 1e6,
                    Median(inlineTimes), Median(poolTimes), Median(poolTimes) / Median(inlineTimes));
    }
}

}  // namespace

constexpr const char* kUsage =
    "usage: decode-bench [--size-mb N] [--rounds N] [--work DIR]\n"
    "\n"
    "The bzip2 decoder alone: a generated game-like object decoded by the launcher's parallel decoder (1 "
    "and\n"
    "2 threads) and its inline decoder against lbzip2 -dc -n2 and bzip2 -dc, output to /dev/null. Reports\n"
    "median times, ratios and each side's peak resident memory, and small streams inline against the pool.\n"
    "  --size-mb N  size of the object in megabytes (default 300)\n"
    "  --rounds N   rounds, rotating the order (default 3)\n"
    "  --work DIR   keep the generated object in DIR (default: a temporary folder, removed)\n";

int main(int argc, char** argv) {
    if (brightmoor::program_info::AnswerStandardOption(argc, argv, "decode-bench", kUsage))
        return 0;
    // Child mode (path, thread count, digest flag "1") is recognised before option parsing, so
    // these arguments never reach it.
    if (argc == 5 && std::strcmp(argv[1], "--decode") == 0)
        return DecodeChild(argv[2], static_cast<unsigned>(std::stoul(argv[3])),
                           std::strcmp(argv[4], "1") == 0);
    try {
        std::size_t megabytes = 300;
        int rounds = 3;
        fs::path work;
        // Options come in name-value pairs; an unknown name aborts through the catch below with
        // exit code 1.
        for (int i = 1; i + 1 < argc; i += 2) {
            const std::string name = argv[i];
            if (name == "--size-mb")
                megabytes = std::stoul(argv[i + 1]);
            else if (name == "--rounds")
                rounds = std::stoi(argv[i + 1]);
            else if (name == "--work")
                work = argv[i + 1];
            else
                throw std::runtime_error("unknown option " + name);
        }
        const bool keepWork = !work.empty();
        if (!keepWork) {
            char pattern[] = "/tmp/brightmoor-decode-bench-XXXXXX";
            if (!::mkdtemp(pattern))
                throw std::runtime_error("mkdtemp");
            work = pattern;
        }
        fs::create_directories(work);
        // The size is part of the name, so objects of different sizes can sit side by side in a
        // kept work folder.
        const fs::path object = work / ("object-" + std::to_string(megabytes) + ".bz2");
        const std::string expected = MakeObject(object, megabytes);
        // Children rerun this same binary in --decode mode, so each decoder is timed in its own
        // process with its own peak memory.
        const std::string self = fs::canonical("/proc/self/exe").string();

        // Once, untimed: our output is the content, whatever the thread count.
        for (const char* threads : {"0", "1", "2"}) {
            // The trailing 1 asks the child for the digest line; the thread counts 0, 1 and 2
            // cover the inline decoder and both pool sizes.
            const std::string command = "'" + self + "' --decode '" + object.string() + "' " + threads + " 1";
            std::string line(64, '\0');
            FILE* pipe = ::popen(command.c_str(), "r");
            if (pipe == nullptr || std::fgets(line.data(), static_cast<int>(line.size()), pipe) == nullptr)
                throw std::runtime_error("no digest from " + command);
            ::pclose(pipe);
            // The child prints the hex digest followed by the byte count, so only the first
            // expected.size() characters are compared.
            if (line.substr(0, expected.size()) != expected)
                throw std::runtime_error("wrong output with " + std::string(threads) + " threads");
        }

        struct Side {
            const char* name;
            std::vector<std::string> argv;
            std::vector<double> seconds;
            long peak = 0;
        };
        const std::string decodeTo = " -dc '" + object.string() + "' > /dev/null";
        // The order matters: sides 0 and 1 are the bzip2 and lbzip2 baselines that every ratio
        // below divides by.
        std::vector<Side> sides = {
            {"bzip2 -dc", {"/bin/sh", "-c", "bzip2" + decodeTo}, {}, 0},
            {"lbzip2 -dc -n2", {"/bin/sh", "-c", "lbzip2 -n2" + decodeTo}, {}, 0},
            {"ours, inline", {self, "--decode", object.string(), "0", "0"}, {}, 0},
            {"ours, 1 thread", {self, "--decode", object.string(), "1", "0"}, {}, 0},
            {"ours, 2 threads", {self, "--decode", object.string(), "2", "0"}, {}, 0},
        };
        for (int round = 0; round < rounds; ++round) {
            for (std::size_t k = 0; k < sides.size(); ++k) {
                // Each round starts one side later, e.g. round 2 runs sides 2, 3, 4, 0, 1, so no
                // side always runs first.
                Side& side = sides[(k + round) % sides.size()];
                const ChildRun run = RunChild(side.argv);
                side.seconds.push_back(run.seconds);
                // The peak kept is the largest over all rounds, in kilobytes; the table divides it
                // by 1024 to show MB.
                side.peak = std::max(side.peak, run.peakKilobytes);
            }
        }
        const double bzip2 = Median(sides[0].seconds);
        const double lbzip2 = Median(sides[1].seconds);
        std::printf("%zu MB game-like object, %.1f MB compressed, %d rounds\n", megabytes,
                    static_cast<double>(fs::file_size(object)) / 1e6, rounds);
        std::printf("%-18s %9s %10s %11s %10s\n", "decoder", "seconds", "vs bzip2", "vs lbzip2", "peak RSS");
        for (const Side& side : sides) {
            const double seconds = Median(side.seconds);
            std::printf("%-18s %9.2f %9.2fx %10.2fx %7.1f MB\n", side.name, seconds, seconds / bzip2,
                        seconds / lbzip2, static_cast<double>(side.peak) / 1024.0);
        }
        for (const Side& side : sides)
            std::printf("%-18s spread (min-max s): %s\n", side.name, bench::SpreadText(side.seconds).c_str());
        // The first table is flushed before the small-stream comparison, which prints from this
        // same process and takes a while.
        std::fflush(stdout);
        CompareSmallStreams();
        // The temporary folder is removed only on a normal finish; a given --work folder is kept
        // for the next run.
        if (!keepWork)
            fs::remove_all(work);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "decode-bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
