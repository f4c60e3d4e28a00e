#include "release_verifier.h"

#include <bzlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <optional>
#include <pugixml.hpp>
#include <thread>
#include <vector>

#include "engine/transfer/md5_context.h"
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
    if (auto problem = PublishPathProblem(entry.path))
        return "the launcher cannot take this path: " + *problem;
    const fs::path object = ObjectPath(releaseFolder, entry.path);
    std::error_code error;
    if (!fs::is_regular_file(object, error))
        return "object " + object.string() + " is missing";
    const std::uintmax_t length = fs::file_size(object, error);
    std::optional<std::string> sizeProblem;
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
    std::vector<char> output(1 << 16);
    std::size_t offset = 0;
    int result = BZ_OK;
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
        if (result == BZ_OK && offset == compressed.size() && stream.avail_out != 0)
            break;  // every byte read and no more output: the stream ends early
    }
    BZ2_bzDecompressEnd(&stream);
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
    if (offset != compressed.size())
        return "object holds " + std::to_string(compressed.size() - offset) +
               " bytes after its bzip2 stream (the launcher takes exactly one stream)";
    if (digest.Final() != entry.hash)
        return "object does not decompress to the listed MD5";
    return sizeProblem;
}

}  // namespace

VerifyReport VerifyRelease(const fs::path& releaseFolder, unsigned threads) {
    VerifyReport report;
    const fs::path listPath = releaseFolder / "files.xml";
    if (!fs::is_regular_file(listPath)) {
        report.problems.push_back(listPath.string() + ": missing");
        return report;
    }
    std::string text;
    {
        const MappedFile list(listPath);
        text.assign(reinterpret_cast<const char*>(list.Bytes().data()), list.Bytes().size());
    }
    engine::FileSet entries;
    engine::File self;
    try {
        if (!engine::ParseUpdateList(text, entries, self)) {
            report.problems.push_back(listPath.string() + ": the launcher refuses this list (see above)");
            return report;
        }
    } catch (const engine::UpdateListError& error) {
        report.problems.push_back(listPath.string() + ": " + error.what());
        return report;
    }
    // The launcher drops an entry whose path equals an earlier one but for letter case; count them.
    pugi::xml_document document;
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
    ThreadPool pool(threads != 0 ? threads : std::max(1u, std::thread::hardware_concurrency()));
    std::vector<std::future<std::optional<std::string>>> results;
    for (const auto& entry : toCheck)
        results.push_back(
            pool.Submit([&releaseFolder, &entry] { return CheckObject(releaseFolder, entry); }));
    for (std::size_t i = 0; i < toCheck.size(); ++i) {
        std::optional<std::string> problem;
        try {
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
