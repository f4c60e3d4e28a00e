/*
 * Checks a release folder the way a launcher would take it, and collects one "path: problem" line
 * for each fault instead of stopping at the first. VerifyRelease reads files.xml whole, checks its
 * signature when a public key is given, parses it with the engine's update-list parser, and counts
 * case-only repeats in a second pugixml pass. A missing, refused or unparsable list ends the check
 * before any object is opened. Each entry, the self entry included, then goes to a thread pool as
 * one CheckObject job, which decompresses the object once while feeding MD5 and SHA-256 and
 * counting bytes; results are read back in list order.
 */
#include "release_verifier.h"

#include <bzlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <optional>
#include <pugixml.hpp>
#include <thread>
#include <vector>

#include "engine/signing/signed_list.h"
#include "engine/transfer/md5_context.h"
#include "engine/transfer/sha256_context.h"
#include "engine/update_list/update_list.h"
#include "mapped_file.h"
#include "publish_paths.h"
#include "release_builder.h"
#include "thread_pool.h"

namespace brightmoor::publisher {
namespace fs = std::filesystem;
namespace {

// What is wrong with the object of `entry`, or nothing.
std::optional<std::string> CheckObject(const fs::path& releaseFolder, const engine::File& entry) {
    // The path is judged first, so an entry the launcher would refuse is reported without touching
    // the disk.
    if (auto problem = PublishPathProblem(entry.path))
        return "the launcher cannot take this path: " + *problem;
    const fs::path object = ObjectPath(releaseFolder, entry.path);
    std::error_code error;
    if (!fs::is_regular_file(object, error))
        return "object " + object.string() + " is missing";
    const std::uintmax_t length = fs::file_size(object, error);
    std::optional<std::string> sizeProblem;
    // A size mismatch, or a size that cannot be read, is only held: stream and digest faults are
    // returned first, and this text comes back at the end only when everything else passed.
    if (error || length != static_cast<std::uintmax_t>(entry.size)) {
        sizeProblem =
            "object is " + std::to_string(length) + " bytes, the list says " + std::to_string(entry.size);
    }

    const MappedFile file(object);
    const auto compressed = file.Bytes();
    bz_stream stream{};
    if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK)
        return "out of memory";
    engine::Md5Context digest;
    digest.Init();
    engine::Sha256Context sha256;
    sha256.Init();
    std::uint64_t decoded = 0;
    // One 64 KiB output buffer is reused each round; only its filled part, output.size() minus
    // avail_out, reaches the digests and the count.
    std::vector<char> output(1 << 16);
    std::size_t offset = 0;
    int result = BZ_OK;
    // Each round offers libbz2 at most 2^30 bytes from offset and an empty output buffer, and
    // offset moves by what it consumed, piece minus avail_in, so a 3 GiB object is offered in
    // windows of at most 1 GiB.
    while (result == BZ_OK) {
        // libbz2 counts its input in 32-bit units.
        const std::size_t piece = std::min<std::size_t>(compressed.size() - offset, 1u << 30);
        stream.next_in = const_cast<char*>(reinterpret_cast<const char*>(compressed.data() + offset));
        stream.avail_in = static_cast<unsigned>(piece);
        stream.next_out = output.data();
        stream.avail_out = static_cast<unsigned>(output.size());
        result = BZ2_bzDecompress(&stream);
        offset += piece - stream.avail_in;
        digest.Update(output.data(), output.size() - stream.avail_out);
        sha256.Update(output.data(), output.size() - stream.avail_out);
        decoded += output.size() - stream.avail_out;
        // Without this a truncated stream would loop for ever, since libbz2 keeps answering BZ_OK
        // with no input left; a full output buffer, avail_out 0, may still hold pending output, so
        // the loop goes on then.
        if (result == BZ_OK && offset == compressed.size() && stream.avail_out != 0)
            break;  // every byte read and no more output: the stream ends early
    }
    BZ2_bzDecompressEnd(&stream);
    // Only BZ_STREAM_END means the whole stream was decoded; BZ_OK reaches here only through the
    // break above.
    switch (result) {
        case BZ_STREAM_END:
            break;
        case BZ_OK:
            return "object ends before its bzip2 stream does";
        case BZ_DATA_ERROR_MAGIC:
            return "object is not a bzip2 stream";
        default:
            return "object is a damaged bzip2 stream (libbz2 error " + std::to_string(result) + ")";
    }
    // libbz2 stops at the first stream's end marker, so unread input means a second stream or
    // trailing bytes.
    if (offset != compressed.size())
        return "object holds " + std::to_string(compressed.size() - offset) +
               " bytes after its bzip2 stream (the launcher takes exactly one stream)";
    // MD5 is always compared; SHA-256 only when the entry lists one, and the length only when it
    // is not negative.
    if (digest.Final() != entry.hash)
        return "object does not decompress to the listed MD5";
    if (entry.hasSha256 && sha256.Final() != entry.sha256)
        return "object does not decompress to the listed sha256";
    if (entry.length >= 0 && decoded != static_cast<std::uint64_t>(entry.length))
        return "object decompresses to " + std::to_string(decoded) + " bytes, the list's length says " +
               std::to_string(entry.length);
    return sizeProblem;
}

// What a launcher holding `publicKey` would refuse the list for, or nothing.
std::optional<std::string> SignatureProblem(std::string_view list, const std::string& publicKey) {
    const auto key = engine::PublisherKey::Parse(publicKey);
    if (!key)
        return "the public key is not an Ed25519 public key in base64";
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // OlderRelease and ReleaseReused pass here, so only a missing signature, a wrong one or expiry
    // fails the list; now, in seconds since the epoch, decides expiry.
    switch (engine::CheckSignedList(list, *key, now, {}).refusal) {
        case engine::ListRefusal::None:
        case engine::ListRefusal::OlderRelease:
        case engine::ListRefusal::ReleaseReused:
            return std::nullopt;
        case engine::ListRefusal::Unsigned:
            return "not signed (no release and signature lines at its end)";
        case engine::ListRefusal::BadSignature:
            return "wrong signature: not made with this key over these bytes";
        case engine::ListRefusal::Expired:
            return "expired: launchers refuse it; build the release again";
    }
    return std::nullopt;
}

}  // namespace

VerifyReport VerifyRelease(const fs::path& releaseFolder, unsigned threads, const std::string& publicKey) {
    VerifyReport report;
    const fs::path listPath = releaseFolder / "files.xml";
    if (!fs::is_regular_file(listPath)) {
        report.problems.push_back(listPath.string() + ": missing");
        return report;
    }
    std::string text;
    {
        // The bytes are copied out inside this block, so the mapping closes while text keeps the
        // content.
        const MappedFile list(listPath);
        text.assign(reinterpret_cast<const char*>(list.Bytes().data()), list.Bytes().size());
    }
    // The signature is checked over the raw bytes before parsing, and a refusal ends the check.
    if (!publicKey.empty()) {
        if (auto problem = SignatureProblem(text, publicKey)) {
            report.problems.push_back(listPath.string() + ": " + *problem);
            return report;
        }
    }
    engine::FileSet entries;
    engine::File self;
    try {
        // The parser may report through platform::ShowMessageBox, hence "see above"; a false
        // return and a thrown UpdateListError both end the check.
        if (!engine::ParseUpdateList(text, entries, self, platform::ShowMessageBox)) {
            report.problems.push_back(listPath.string() + ": the launcher refuses this list (see above)");
            return report;
        }
    } catch (const engine::UpdateListError& error) {
        report.problems.push_back(listPath.string() + ": " + error.what());
        return report;
    }
    // The launcher drops an entry whose path equals an earlier one but for letter case; count them.
    pugi::xml_document document;
    // Counts element children of the root; the self entry is one of them but not in entries, so it
    // is taken off. Example: 10 elements with a self entry give 9, and 8 parsed entries mean one
    // case-only repeat.
    document.load_string(text.c_str());
    std::size_t elements = 0;
    for (pugi::xml_node node = document.document_element().first_child(); node; node = node.next_sibling())
        elements += node.type() == pugi::node_element ? 1 : 0;
    if (!self.path.empty())
        --elements;
    if (elements > entries.size()) {
        report.problems.push_back(listPath.string() + ": " + std::to_string(elements - entries.size()) +
                                  " entries repeat a path with other letter case and would be ignored");
    }

    std::vector<engine::File> toCheck(entries.begin(), entries.end());
    if (!self.path.empty())
        toCheck.push_back(self);
    report.entries = toCheck.size();
    if (!publicKey.empty()) {
        for (const auto& entry : toCheck) {
            if (!entry.hasSha256 || entry.length < 0)
                report.problems.push_back(entry.path + ": no sha256 or length, which a signed list needs");
        }
    }
    // hardware_concurrency may return 0, so at least one thread is used.
    ThreadPool pool(threads != 0 ? threads : std::max(1u, std::thread::hardware_concurrency()));
    std::vector<std::future<std::optional<std::string>>> results;
    for (const auto& entry : toCheck)
        results.push_back(
            pool.Submit([&releaseFolder, &entry] { return CheckObject(releaseFolder, entry); }));
    for (std::size_t i = 0; i < toCheck.size(); ++i) {
        std::optional<std::string> problem;
        try {
            // An exception thrown inside a job arrives through get() and becomes that entry's
            // problem rather than ending the check.
            problem = results[i].get();
        } catch (const std::exception& error) {
            problem = error.what();
        }
        if (problem)
            report.problems.push_back(toCheck[i].path + ": " + *problem);
    }
    return report;
}

}  // namespace brightmoor::publisher
