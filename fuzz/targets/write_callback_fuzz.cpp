// The write callback of a file transfer, fed a reply body in chunks of a size the input chooses. The
// list is fixed, so every byte of the reply is outside input. After every input: nothing was written
// outside the game folder nor under a name the list does not give, and every file the callback
// finished either matches its listed digest or was reported with "Hashes mismatch!".
//
// With the top bit of the second byte set, the game folder's "data" is a symbolic link to a folder
// beside it: nothing may arrive there, through the link or otherwise.
//
// Input: two bytes giving the chunk length (1 to 8192) and the link, then the reply body.

#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/http/file_write_callback.h"
#include "engine/run/quiet_controls.h"
#include "engine/transfer/file_digest.h"
#include "engine/transfer/staged_file.h"
#include "engine/worker/downloader_thread.h"
#include "fuzz_corpus.h"
#include "platform/message_box.h"
#include "platform/window_thread.h"

namespace fs = std::filesystem;
namespace engine = brightmoor::engine;

namespace {

struct Window {
    engine::QuietControls controls;
    engine::Taskbar* taskbar = nullptr;
    std::vector<std::string> texts = std::vector<std::string>(18, "message");
    double lastAppliedStamp = 0.0;
    brightmoor::platform::InlineWindowThread windowThread;

    engine::DownloadSettings Settings() {
        engine::DownloadSettings settings;
        settings.serverUrl = "http://127.0.0.1/";
        settings.gamePath = "game.exe";
        engine::WireControls(settings, controls.Controls(), &texts);
        return settings;
    }
};

// A sandbox of its own for the whole run: the game folder inside it, so that a write beside the game
// folder is seen too.
const fs::path& Sandbox() {
    static const fs::path path = [] {
        std::string pattern = (fs::temp_directory_path() / "brightmoor-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        std::atexit([] { fs::remove_all(Sandbox()); });
        return fs::path(pattern);
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    static std::vector<std::string> mismatches;
    static const auto presenter = brightmoor::platform::SetMessagePresenter(
        [](const std::string& text, const std::string& caption, auto) {
            if (text == "Hashes mismatch!")
                mismatches.push_back(caption);
        });
    (void)presenter;
    mismatches.clear();

    const fs::path game = Sandbox() / "game";
    const fs::path elsewhere = Sandbox() / "elsewhere";
    const bool dataIsLink = (data[1] & 0x80) != 0;
    fs::remove_all(game);
    fs::remove_all(elsewhere);
    if (dataIsLink) {
        fs::create_directories(game);
        fs::create_directories(elsewhere);
        fs::create_directory_symlink(elsewhere, game / "data");
    } else {
        fs::create_directories(game / "data");
    }
    const std::size_t chunk = 1 + (std::size_t{data[0]} | std::size_t{data[1]} << 8) % 8192;
    std::string body(reinterpret_cast<const char*>(data) + 2, size - 2);

    // Compressing the list's files is far dearer than one input; the list is made once.
    static const engine::DownloadList listed = brightmoor::fuzz::WriteCallbackList();
    engine::DownloadList list = listed;
    {
        // One worker for the whole run, as one worker serves many transfers: each input is a new sequence.
        static Window window;
        static engine::TDownloaderThread worker(true, window.Settings(), window.taskbar,
                                                window.lastAppliedStamp, window.windowThread);
        worker.Configuration().localFolder = game;
        worker.Configuration().ownExecutableName = "launcher.exe";
        worker.Session().total = 0;
        for (const auto& entry : list)
            worker.Session().total += entry.size;
        worker.BeginSequence(list);
        worker.Sequence().BeginReply();
        for (std::size_t at = 0; at < body.size(); at += chunk) {
            const std::size_t n = std::min(chunk, body.size() - at);
            if (engine::FileWriteCallback(body.data() + at, 1, n, &worker.Session()) != n)
                break;
        }
        worker.Sequence().EndReply(true);
        // What a failed transfer does: the entry under way is dropped.
        worker.Sequence().Abandon();

        // A file is there exactly when its stream arrived whole with the listed digest; one that
        // arrived with another digest was reported and never placed.
        for (std::size_t i = 0; i < list.size(); ++i) {
            const engine::File& entry = list[i];
            if (entry.IsEndMarker())
                continue;
            const fs::path path = brightmoor::engine::LocalPath(game, entry.path);
            const bool reported =
                std::find(mismatches.begin(), mismatches.end(), entry.path) != mismatches.end();
            if (!fs::exists(path)) {
                if (i < worker.Sequence().Current() && !reported)
                    std::abort();
                continue;
            }
            if (reported || i >= worker.Sequence().Current())
                std::abort();
            engine::Md5Digest digest{};
            if (!engine::FileDigest(path, digest, brightmoor::platform::ShowMessageBox) ||
                digest != entry.hash)
                std::abort();
        }
    }

    // Nothing outside the game folder, and inside it only the list's own files.
    // With the link, "data" is the link itself and "elsewhere" must stay empty.
    std::set<fs::path> allowed = {game, game / "data"};
    if (dataIsLink)
        allowed.insert(elsewhere);
    for (const auto& entry : list) {
        if (!entry.IsEndMarker() && !(dataIsLink && entry.path.starts_with("data\\")))
            allowed.insert(engine::LocalPath(game, entry.path));
    }
    for (const auto& item : fs::recursive_directory_iterator(Sandbox())) {
        if (!allowed.count(item.path()))
            std::abort();
    }
    return 0;
}
