// brightmoor-publish: builds the release folder an update server serves, and checks one.
//
//   brightmoor-publish build GAME_DIR RELEASE_DIR [--launcher FILE] [--critical GLOB]... [--once GLOB]...
//                            [--threads N] [--follow-links] [--sign-key KEYFILE [--valid-days N]]
//   brightmoor-publish verify RELEASE_DIR [--threads N] [--public-key KEY]
//   brightmoor-publish keygen KEYFILE
//   brightmoor-publish public-key KEYFILE

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "program_info/standard_options.h"
#include "progress_display.h"
#include "release_builder.h"
#include "release_verifier.h"
#include "signing_key.h"

namespace publisher = brightmoor::publisher;

namespace {

// Printed after every usage error, and passed to the standard option handler.
constexpr const char* kUsage =
    "usage: brightmoor-publish build GAME_DIR RELEASE_DIR [--launcher FILE] [--critical GLOB]... [--once "
    "GLOB]...\n"
    "                                [--threads N] [--follow-links] [--sign-key KEYFILE [--valid-days N]]\n"
    "       brightmoor-publish verify RELEASE_DIR [--threads N] [--public-key KEY]\n"
    "       brightmoor-publish keygen KEYFILE\n"
    "       brightmoor-publish public-key KEYFILE\n"
    "GLOB: \"*\" and \"?\" within a folder, \"**\" across folders; a GLOB without \"/\" matches file names "
    "anywhere.\n"
    "--critical: always compared by digest. --once: never replaced once a player has it.\n"
    "--follow-links: publish what symbolic links to files point at (refused otherwise).\n"
    "keygen writes a new private key (keep it off the server) and prints its public key for quillmark\n"
    "--public-key. --sign-key signs the list with it; --valid-days makes launchers refuse it after N days.\n";

// Thrown for bad command lines. `main` catches it apart from other failures, so it exits with 2
// and prints the usage.
struct UsageError {
    std::string text;
};

// `stoi` throws for text with no leading number or for one out of range; the catch sends both to
// the same usage error as 0 or 2000.
unsigned ParseThreads(const std::string& text) {
    try {
        const int threads = std::stoi(text);
        if (threads > 0 && threads <= 1024)
            return static_cast<unsigned>(threads);
    } catch (const std::exception&) {
    }
    throw UsageError{"--threads needs a number from 1 to 1024"};
}

unsigned ParseDays(const std::string& text) {
    try {
        std::size_t used = 0;
        // `used` must reach the end of the text, so "30d" is refused, and "-5" fails the range
        // test.
        const long days = std::stol(text, &used);
        if (used == text.size() && days > 0 && days <= 36500)
            return static_cast<unsigned>(days);
    } catch (const std::exception&) {
    }
    throw UsageError{"--valid-days needs a number of days from 1 to 36500"};
}

int Build(const std::vector<std::string>& args) {
    publisher::BuildOptions options;
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A value option always takes the next argument, even one starting with "--": "--launcher
        // --once" sets the launcher to "--once".
        const bool takesValue = arg == "--launcher" || arg == "--critical" || arg == "--once" ||
                                arg == "--threads" || arg == "--sign-key" || arg == "--valid-days";
        // `--follow-links` is the only flag without a value, so it is tested before the value
        // options.
        if (arg == "--follow-links") {
            options.followLinks = true;
            continue;
        }
        if (!takesValue) {
            if (arg.starts_with("--"))
                throw UsageError{"unknown option " + arg};
            positional.push_back(arg);
            continue;
        }
        // An option that comes last, with nothing after it, is a usage error rather than a read
        // past the end.
        if (i + 1 == args.size())
            throw UsageError{arg + " needs a value"};
        const std::string& value = args[++i];
        if (arg == "--launcher")
            options.launcher = value;
        else if (arg == "--critical")
            options.criticalGlobs.push_back(value);
        else if (arg == "--once")
            options.onceGlobs.push_back(value);
        else if (arg == "--sign-key")
            options.signKey = value;
        else if (arg == "--valid-days")
            options.validDays = ParseDays(value);
        else
            options.threads = ParseThreads(value);
    }
    // The check runs after the whole loop, so `--valid-days` and `--sign-key` may come in either
    // order.
    if (options.validDays && !options.signKey)
        throw UsageError{"--valid-days needs --sign-key: only a signed list's expiry can be trusted"};
    // Exactly two positional arguments are needed: the game folder and then the release folder.
    if (positional.size() != 2)
        throw UsageError{"build needs GAME_DIR and RELEASE_DIR"};
    options.gameFolder = positional[0];
    options.releaseFolder = positional[1];
    // Progress is shown only when standard error is a terminal, so logs of piped or scripted runs
    // stay free of it.
    options.showProgress = ::isatty(STDERR_FILENO) == 1;

    const publisher::BuildSummary summary = publisher::BuildRelease(options, std::cout);
    std::printf("published %zu files: %zu compressed, %zu unchanged, %zu removed; %s in, %s out; %.1f s\n",
                summary.files, summary.compressed, summary.reused, summary.removed,
                publisher::DecimalSize(summary.bytesIn).c_str(),
                publisher::DecimalSize(summary.bytesOut).c_str(), summary.seconds);
    std::printf("release %llu, %s\n", static_cast<unsigned long long>(summary.release),
                summary.signedList ? "signed" : "unsigned");
    return 0;
}

int Verify(const std::vector<std::string>& args) {
    unsigned threads = 0;
    std::string publicKey;
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // A `--threads` or `--public-key` with no value after it reaches the "--" test below and
        // is reported as an unknown option.
        if (args[i] == "--threads" && i + 1 < args.size())
            threads = ParseThreads(args[++i]);
        else if (args[i] == "--public-key" && i + 1 < args.size())
            publicKey = args[++i];
        else if (args[i].starts_with("--"))
            throw UsageError{"unknown option " + args[i]};
        else
            positional.push_back(args[i]);
    }
    if (positional.size() != 1)
        throw UsageError{"verify needs RELEASE_DIR"};
    // A malformed key is refused before anything is read, and it counts as a usage error (exit
    // code 2) rather than a failed check.
    if (!publicKey.empty() && !brightmoor::engine::PublisherKey::Parse(publicKey))
        throw UsageError{"--public-key takes the public key keygen printed (base64, 44 characters)"};
    const publisher::VerifyReport report = publisher::VerifyRelease(positional[0], threads, publicKey);
    for (const auto& problem : report.problems)
        std::cout << problem << '\n';
    // Any problem makes the exit code 1, so scripts can tell a faulty release from a sound one.
    if (!report.problems.empty()) {
        std::cout << report.problems.size() << " problems in " << positional[0] << '\n';
        return 1;
    }
    std::cout << "all " << report.entries << " entries are sound\n";
    return 0;
}

// The key file's one argument; the private key itself never reaches the terminal.
std::string KeyFileArgument(const std::vector<std::string>& args, const char* command) {
    // The test for "--" also refuses a lone option here, since these commands take no options.
    if (args.size() != 1 || args[0].starts_with("--"))
        throw UsageError{std::string(command) + " needs KEYFILE"};
    return args[0];
}

int KeyGen(const std::vector<std::string>& args) {
    const std::string path = KeyFileArgument(args, "keygen");
    const publisher::SigningKey key = publisher::SigningKey::Generate(path);
    // Only the public key goes to standard output, so that output can be captured on its own; the
    // note goes to standard error.
    std::cout << key.PublicKeyBase64() << '\n';
    std::cerr << "wrote the private key to " << path
              << " (mode 0600). Keep it off the update server; give the line above to quillmark "
                 "--public-key.\n";
    return 0;
}

int PublicKey(const std::vector<std::string>& args) {
    std::cout << publisher::SigningKey::Load(KeyFileArgument(args, "public-key")).PublicKeyBase64() << '\n';
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // When the handler returns true, it has answered a standard option, and the program ends with
    // 0 without running a command.
    if (brightmoor::program_info::AnswerStandardOption(argc, argv, "brightmoor-publish", kUsage))
        return 0;
    // The program's own name is dropped, so `args[0]` is the command.
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (!args.empty() && args[0] == "build")
            return Build({args.begin() + 1, args.end()});
        if (!args.empty() && args[0] == "verify")
            return Verify({args.begin() + 1, args.end()});
        if (!args.empty() && args[0] == "keygen")
            return KeyGen({args.begin() + 1, args.end()});
        if (!args.empty() && args[0] == "public-key")
            return PublicKey({args.begin() + 1, args.end()});
        // Exit codes: 2 for a usage error, 1 for any other failure, and otherwise whatever the
        // command returned.
        throw UsageError{args.empty() ? "no command" : "unknown command " + args[0]};
    } catch (const UsageError& error) {
        std::cerr << "brightmoor-publish: " << error.text << '\n' << kUsage;
        return 2;
    } catch (const std::exception& error) {
        std::cerr << "brightmoor-publish: " << error.what() << '\n';
        return 1;
    }
}
