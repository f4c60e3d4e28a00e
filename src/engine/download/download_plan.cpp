#include "engine/download/download_plan.h"

#include <curl/curl.h>

#include <memory>
#include <set>

#include "engine/transfer/bz2_compress.h"
#include "engine/update_list/text_limits.h"

namespace brightmoor::engine {
namespace {

struct CurlFree {
    void operator()(char* text) const { curl_free(text); }
};

// What a request list adds to each entry's path: ".bz2" and the "*" after it. The path is counted as the
// list gave it, an upper bound of what the request carries.
constexpr std::size_t kRequestNameOverhead = 5;

std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

}  // namespace

void MoveLargeFirst(DownloadList& list) {
    std::size_t p = 0;
    while (p < list.size() && list[p].size > kLargeFileThreshold)
        ++p;
    for (std::size_t i = p + 1; i < list.size(); ++i) {
        if (list[i].size > kLargeFileThreshold)
            std::swap(list[i], list[p++]);
    }
}

std::vector<std::string> FoldersToCreate(const DownloadList& list) {
    std::set<std::string> folders;
    for (const File& entry : list) {
        for (std::size_t at = entry.path.find('\\'); at != std::string::npos;
             at = entry.path.find('\\', at + 1))
            folders.insert(entry.path.substr(0, at));
    }
    return {folders.begin(), folders.end()};
}

std::size_t BatchEnd(const DownloadList& list, std::size_t first, std::size_t endMarker) {
    std::int64_t batchSize = 0;
    std::size_t nameBytes = 0;
    std::size_t i = first;
    while (i < endMarker) {
        // The name limits end a batch before the entry that would cross them, unlike the size limit.
        const std::size_t entryNameBytes = list[i].path.size() + kRequestNameOverhead;
        if (i > first && (i - first == kBatchNameLimit || entryNameBytes > kBatchNameBytesLimit - nameBytes))
            break;
        nameBytes += entryNameBytes;
        // Listed sizes are outside input: a hostile one must not wrap the sum into "small".
        const std::int64_t size = list[i].size > 0 ? list[i].size : 0;
        batchSize = size > kBatchSizeLimit - batchSize ? kBatchSizeLimit + 1 : batchSize + size;
        ++i;
        if (batchSize > kBatchSizeLimit)
            break;
    }
    return i;
}

std::string BatchRequestList(const DownloadList& list, std::size_t first, std::size_t end,
                             const platform::MessagePresenter& show) {
    std::string names;
    for (std::size_t i = first; i < end; ++i) {
        if (i > first)
            names += '*';
        names += TextToUtf8(list[i].path, show) + ".bz2";
    }
    return names;
}

std::string SingleObjectUrl(std::string_view serverUrl, std::string_view path,
                            const platform::MessagePresenter& show) {
    std::string slashed(path);
    for (char& c : slashed) {
        if (c == '\\')
            c = '/';
    }
    const std::string utf8 = TextToUtf8(slashed, show);
    const std::unique_ptr<char, CurlFree> escaped(
        curl_easy_escape(nullptr, utf8.data(), static_cast<int>(utf8.size())));
    return ReplaceAll(std::string(serverUrl) + (escaped ? escaped.get() : "") + ".bz2", "%2F", "/");
}

std::string BatchRequestBody(std::string_view requestList) {
    const std::string compressed = Bz2Compress(requestList.data(), requestList.size(), 9, 0, 0);
    const std::unique_ptr<char, CurlFree> escaped(
        curl_easy_escape(nullptr, compressed.data(), static_cast<int>(compressed.size())));
    return "files=" + std::string(escaped ? escaped.get() : "");
}

std::string ShortenedReply(std::string_view reply) {
    if (!reply.starts_with("Missing"))
        return std::string(reply);
    // "Missing" + one separating character + the requested name, whose ".bz2" is dropped.
    if (reply.size() < 13)
        return {};
    return std::string(reply.substr(8, reply.size() - 12));
}

}  // namespace brightmoor::engine
