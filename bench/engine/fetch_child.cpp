/*
 * Reads a tab-separated file list into a DownloadList, creates each target folder, then drives one
 * transfer of `url` through a headless downloader worker whose window controls are replaced by
 * quiet ones. The worker's session gets the summed sizes, a curl easy handle, the sequence built
 * from the list, the file-transfer options and the URL, in that order, before PerformFileTransfer
 * runs. Success needs both a Complete reply and a sequence with no digest mismatch and every entry
 * received. Exit codes: 0 done, 1 transfer failed, 2 files incomplete or damaged, 3 no easy
 * handle.
 */
#include "fetch_child.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "engine/http/transfer_options.h"
#include "engine/run/quiet_controls.h"
#include "engine/worker/downloader_thread.h"

namespace brightmoor::bench {

using namespace brightmoor::engine;

int FetchWithEngine(const std::string& url, const std::string& listPath, const std::string& outFolder,
                    platform::WindowThread* windowThread) {
    DownloadList list;
    std::set<std::filesystem::path> folders;
    std::ifstream in(listPath);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string path, hash;
        std::int64_t size = 0;
        std::getline(fields, path, '\t');
        std::getline(fields, hash, '\t');
        fields >> size;
        // The third column is the compressed size, which is also what feeds the session total
        // below.
        list.emplace_back(false, false, path, hash, size, 0);
        // A signed release's columns: the SHA-256 and the length every file is then held to.
        std::string sha256;
        std::int64_t length = -1;
        // The SHA-256 and length columns are optional; when absent, the entry keeps its default
        // hash state and length.
        if (fields.get() == '\t' && std::getline(fields, sha256, '\t') && fields >> length) {
            list.back().hasSha256 = ParseSha256Text(sha256, list.back().sha256);
            list.back().length = length;
        }
        // The set holds each parent folder once, so 100 files in one folder cost one
        // create_directories call.
        folders.insert(LocalPath(outFolder, path).parent_path());
    }
    // A default-constructed entry follows the listed ones; its size is also added to the session
    // total below.
    list.emplace_back();
    for (const auto& folder : folders)
        std::filesystem::create_directories(folder);

    // The window's controls reduced to what they hold, so the run costs what it costs without a window.
    QuietControls controls;
    const std::vector<std::string> texts(18, "Downloading ");
    DownloadSettings settings;
    settings.serverUrl = "http://127.0.0.1/";
    WireControls(settings, controls.Controls(), &texts);
    Taskbar* taskbar = nullptr;
    double stamp = 0.0;
    platform::InlineWindowThread inlineWindowThread;

    // With no window thread given, window calls run inline on this thread, as in a headless run.
    TDownloaderThread worker(true, settings, taskbar, stamp,
                             windowThread ? *windowThread : inlineWindowThread);
    worker.Configuration().localFolder = outFolder;
    for (const File& entry : list)
        worker.Session().total += entry.size;
    if (!worker.Session().easy.Create())
        return 3;
    worker.BeginSequence(list);
    SetFileTransferOptions(worker.Session().easy.Get(), worker.Session());
    worker.Session().url = url;
    curl_easy_setopt(worker.Session().easy.Get(), CURLOPT_URL, worker.Session().url.c_str());
    CURLcode result = CURLE_OK;
    if (PerformFileTransfer(worker.Session().easy.Get(), worker.Session(), &result) !=
        ReplyOutcome::Complete) {
        std::fprintf(stderr, "transfer failed: %s\n", curl_easy_strerror(result));
        return 1;
    }
    if (worker.Sequence().HadDigestMismatch() || !worker.Sequence().AllEntriesReceived()) {
        std::fprintf(stderr, "files incomplete or damaged\n");
        return 2;
    }
    return 0;
}

}  // namespace brightmoor::bench
