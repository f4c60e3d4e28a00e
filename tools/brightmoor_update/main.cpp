// brightmoor-update: the launcher's update run from a terminal or a script. The same engine and the same
// run as the launcher's window, against a folder given on the command line.

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/signing/publisher_key.h"
#include "engine/transfer/internal_check.h"
#include "engine/worker/downloader_thread.h"
#include "platform/message_box.h"
#include "platform/own_executable.h"
#include "platform/queued_window_thread.h"
#include "program_info/standard_options.h"
#include "settings/settings.h"
#include "settings/settings_payload.h"
#include "terminal_view.h"

namespace {

namespace fs = std::filesystem;
using namespace brightmoor;

// Printed on stdout for --help and on stderr after every usage error, and handed to
// AnswerStandardOption. The exit codes it lists are produced by BadUsage (2) and UpdateExitCode (0
// or 1).
constexpr const char* kUsage =
    "usage: brightmoor-update --server URL --dir DIR --game-path PATH [--full-check] [--launcher NAME]\n"
    "                         [--public-key KEY]\n"
    "\n"
    "Brings the game folder DIR up to date from the update server at URL, as the launcher does.\n"
    "  --server URL      the update server's base address; must end with \"/\"\n"
    "  --dir DIR         the launcher's folder: list paths and data.dat resolve against it\n"
    "  --game-path PATH  the game executable relative to DIR (\"\\\" or \"/\" between folders)\n"
    "  --full-check      compare every file by its digest instead of by the stored time stamp\n"
    "  --launcher NAME   the launcher's file in DIR, kept current by the list's self entry\n"
    "                    (default: the self entry's own path)\n"
    "  --public-key KEY  the publisher's Ed25519 public key (base64): only a list it signed is taken,\n"
    "                    and only files with the SHA-256 and length it lists; without it, the key in the\n"
    "                    settings of the --launcher file, if it has one\n"
    "Exit codes: 0 up to date, 1 the update failed, 2 bad usage.\n";

// Filled by ParseOptions, where an empty string means the option was not given. server, dir and
// gamePath must be non-empty once parsing ends; launcher and publicKey may stay empty.
struct Options {
    std::string server;
    fs::path dir;
    std::string gamePath;
    bool fullCheck = false;
    std::string launcher;
    std::string publicKey;
};

// Prints the reason and then the usage text, and exits with 2. Because it never returns, callers
// can use it like a throw inside expressions and lambdas.
[[noreturn]] void BadUsage(const std::string& why) {
    std::fprintf(stderr, "brightmoor-update: %s\n\n%s", why.c_str(), kUsage);
    std::exit(2);
}

Options ParseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // Takes the argument after the option by advancing i, so the loop does not read it again
        // as an option. If the option is the last argument, the run stops with an error instead of
        // reading past argv; for example a trailing "--dir" gives "--dir needs a value".
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                BadUsage(std::string(argument) + " needs a value");
            return argv[++i];
        };
        // Arguments before --help are parsed first, so "--public-key x --help" still exits 2
        // rather than printing help.
        if (argument == "--help" || argument == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (argument == "--server") {
            // A repeated option overwrites the earlier value, so "--server a/ --server b/" keeps
            // "b/".
            options.server = value();
        } else if (argument == "--dir") {
            options.dir = value();
        } else if (argument == "--game-path") {
            options.gamePath = value();
        } else if (argument == "--full-check") {
            options.fullCheck = true;
        } else if (argument == "--launcher") {
            options.launcher = value();
        } else if (argument == "--public-key") {
            options.publicKey = value();
            // A malformed key is rejected here, with exit code 2, before any folder is created or
            // any file is read.
            if (!engine::PublisherKey::Parse(options.publicKey))
                BadUsage("--public-key takes an Ed25519 public key in base64 (44 characters)");
        } else {
            BadUsage("unknown argument " + std::string(argument));
        }
    }
    if (options.server.empty() || options.dir.empty() || options.gamePath.empty())
        BadUsage("--server, --dir and --game-path are required");
    if (options.server.back() != '/')
        BadUsage("the server URL must end with \"/\"");
    // Keeps dir / launcher a file directly inside DIR. An empty launcher passes this check and
    // means the self entry's own path is used.
    if (options.launcher.find('/') != std::string::npos || options.launcher == "." ||
        options.launcher == "..")
        BadUsage("--launcher takes a file name in DIR, not a path");
    return options;
}

// The launcher's message texts, from the string table built into this program.
std::vector<std::string> EnglishMessages() {
    // One slot for each message id from 0 through kLastMessage. An id missing from the table
    // becomes an empty string.
    std::vector<std::string> texts(engine::message::kLastMessage + 1);
    // If reading throws, the texts read up to that point are kept and the rest stay empty; the run
    // goes on with them instead of stopping.
    try {
        const platform::ResourceBundle& resources = platform::OwnResources();
        for (std::int32_t n = 0; n < static_cast<std::int32_t>(texts.size()); ++n)
            texts[static_cast<std::size_t>(n)] = resources.FindString(n).value_or("");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "brightmoor-update: cannot read the built-in texts: %s\n", error.what());
    }
    return texts;
}

// The key of the launcher file's own settings: the launcher would check with it, so its updater does too.
std::string LauncherPublicKey(const fs::path& launcher) {
    std::error_code error;
    // A missing file or a path that is not a regular file gives an empty key, the same result as
    // "no key". The error_code overload keeps this check from throwing.
    if (!fs::is_regular_file(launcher, error))
        return {};
    try {
        const auto bundle = platform::ResourceBundle::ReadFromFile(launcher);
        const auto* stored = bundle.Find(platform::ResourceKey::RawData(settings::kSettingsResourceId));
        return stored ? settings::UnscrambleSettingsPayload(*stored).publicKey : std::string();
    } catch (const std::exception&) {
        return {};
    }
}

// 0 only for a run that brought every file up to date; any failure, shown or not, is 1.
int UpdateExitCode(engine::TDownloaderThread::RunEnd end) {
    // Every RunEnd other than Finished, including cancelled or failed runs, becomes 1.
    return end == engine::TDownloaderThread::RunEnd::Finished ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // When this call answers an option, the program ends with 0 before ParseOptions sees it, so
    // ParseOptions cannot reject it as unknown.
    if (brightmoor::program_info::AnswerStandardOption(argc, argv, "brightmoor-update", kUsage))
        return 0;
    const Options options = ParseOptions(argc, argv);
    std::error_code error;
    // Creates DIR and any missing parents; a folder that already exists is fine. A failure, or a
    // path that is not a folder, ends with 1 rather than the usage code 2.
    fs::create_directories(options.dir, error);
    if (error || !fs::is_directory(options.dir)) {
        std::fprintf(stderr, "brightmoor-update: cannot use the folder %s\n", options.dir.c_str());
        return 1;
    }
    // A single absolute path is used for the engine's folder, the launcher file and the data file.
    const fs::path dir = fs::absolute(options.dir);
    std::string gamePath = options.gamePath;
    // The engine receives the game path with backslashes, so "bin/game.exe" becomes
    // "bin\game.exe". The same converted string also goes to DataFilePath.
    for (char& c : gamePath) {
        if (c == '/')
            c = '\\';
    }

    // The progress line is drawn only when stdout is a terminal; with output piped, only messages
    // and the final status appear.
    tools::TerminalView view(::isatty(STDOUT_FILENO) == 1);
    // Message boxes from the engine become "CAPTION: TEXT" lines on stderr, and their icon is
    // dropped.
    platform::SetMessagePresenter([&view](const std::string& text, const std::string& caption,
                                          platform::MessageIcon) { view.ShowBox(text, caption); });
    engine::SetInternalCheckPresenter(platform::ShowMessageBox);
    // The engine is given a pointer to texts through WireControls, so texts must stay alive until
    // worker.WaitFor() returns; main's scope provides that.
    const std::vector<std::string> texts = EnglishMessages();

    engine::RunConfiguration configuration;
    engine::DownloadSettings& settings = configuration.settings;
    settings.serverUrl = options.server;
    settings.gamePath = gamePath;
    settings.fullCheck = options.fullCheck;
    settings.publicKey = options.publicKey;
    // Key order: --public-key first, then the key in the named launcher's settings, and otherwise
    // empty.
    if (settings.publicKey.empty() && !options.launcher.empty())
        settings.publicKey = LauncherPublicKey(dir / options.launcher);
    // The controls are wired while settings still belongs to configuration, before configuration
    // is moved into the worker.
    engine::WireControls(settings, view.Controls(), &texts);
    configuration.localFolder = dir;
    // The launcher file: the self entry's own path unless named; it is replaced but never started.
    configuration.ownExecutableName = options.launcher;
    configuration.launcherFile = options.launcher.empty() ? fs::path() : dir / options.launcher;
    configuration.restartAfterSelfUpdate = false;
    // Two list paths that differ only in letter case produce a warning on stderr; only the kept
    // path is updated.
    configuration.caseDuplicate = [&view](const std::string& kept, const std::string& dropped) {
        view.ShowBox(
            dropped + " differs from " + kept + " only in letter case; only " + kept + " is kept current",
            "Warning");
    };

    // The stamp of the last applied update, read from the data file for this game path in DIR, is
    // handed to the worker.
    double lastAppliedStamp = settings::ReadDataFile(settings::DataFilePath(dir, gamePath));
    engine::Taskbar* taskbar = nullptr;
    platform::QueuedWindowThread windowThread;
    // configuration is moved into the worker here and must not be used after this line.
    engine::TDownloaderThread worker(true, std::move(configuration), taskbar, lastAppliedStamp, windowThread);
    worker.Start();
    // The main thread serves the window thread's queue until the worker reports that it has
    // finished, and then joins the worker.
    windowThread.Run([&] { return worker.Finished(); });
    worker.WaitFor();

    // Clears the progress line and prints the final status before the exit code is returned.
    view.Finish();
    return UpdateExitCode(worker.runEnd);
}
