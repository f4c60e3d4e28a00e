// resource-tool: looks at and rewrites the resources bundled into a built launcher.
//
//   resource-tool EXE list
//   resource-tool EXE set [--strings TABLE_FILE] [--data KEY=FILE]... [--new-bundle]
//   resource-tool EXE extract KEY OUT_FILE
//   resource-tool EXE remove KEY
//
// KEY is a decimal id (raw data by id) or a name (raw data by name, any letter case).

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "program_info/standard_options.h"
#include "platform/resource_bundle.h"
#include "resource_tool/string_table_file.h"

using brightmoor::platform::ResourceBundle;
using brightmoor::platform::ResourceKey;

namespace {

// Handed to AnswerStandardOption and printed on stderr for every usage error, which then exits
// with 2.
constexpr const char* kUsage =
    "usage: resource-tool EXE list\n"
    "       resource-tool EXE set [--strings TABLE_FILE] [--data KEY=FILE]... [--new-bundle]\n"
    "       resource-tool EXE extract KEY OUT_FILE\n"
    "       resource-tool EXE remove KEY\n"
    "KEY is a decimal id or a resource name.\n"
    "--new-bundle puts a first bundle behind a file that does not look like a program fresh from the\n"
    "build, keeping every byte it has. Use it only if you know what those bytes are.\n";

// A key is an id only when the whole text is a decimal number that fits in 32 bits; anything else,
// including an empty text, becomes a name. For example, "12" gives id 12 and "-1" gives id -1,
// while "12a", "+3" and "99999999999" (too large) are taken as names.
ResourceKey ParseKey(const std::string& text) {
    std::int32_t id = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (!text.empty() && error == std::errc() && end == text.data() + text.size())
        return ResourceKey::RawData(id);
    return ResourceKey::RawData(text);
}

// Reads the file as raw bytes with no newline translation; an empty file gives an empty vector.
std::vector<std::uint8_t> ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The bundle to change. An operator who asked for a new bundle gets an empty one where the file's own
// cannot be read; its bytes stay in the file as they are.
ResourceBundle ReadForWriting(const std::string& executable,
                              const brightmoor::platform::BundleWriteOptions& options) {
    // Only a ResourceError is softened here, and only when newBundleInAnyFile is set. Every other
    // failure rethrows, as does any command other than set, since main sets the flag for set
    // alone.
    try {
        return ResourceBundle::ReadFromFile(executable);
    } catch (const brightmoor::platform::ResourceError& error) {
        if (!options.newBundleInAnyFile)
            throw;
        std::cerr << "resource-tool: " << error.what() << "; writing a new bundle behind it as asked\n";
        return {};
    }
}

// Prints one line per resource: its key's description, a tab and its size in bytes. An empty
// bundle prints nothing and still returns 0.
int List(const ResourceBundle& bundle) {
    for (const auto& resource : bundle.Resources()) {
        std::cout << resource.key.Describe() << '\t' << resource.data.size() << " bytes\n";
    }
    return 0;
}

int Set(const std::string& executable, ResourceBundle bundle, const std::vector<std::string>& args,
        brightmoor::platform::BundleWriteOptions options) {
    // Options are applied to the in-memory bundle in the order given. Any bad option or unreadable
    // file throws before WriteBundleToFile, so nothing is written. A trailing --strings or --data
    // with no value fails the i + 1 check and is reported as an unknown option.
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--strings" && i + 1 < args.size()) {
            std::ifstream table(args[++i]);
            if (!table)
                throw std::runtime_error("cannot read " + args[i]);
            for (const auto& [id, text] : brightmoor::tools::ReadStringTableFile(table))
                bundle.SetString(id, text);
        } else if (args[i] == "--data" && i + 1 < args.size()) {
            const std::string& assignment = args[++i];
            // The split is at the first '=', so "logo=art/a=b.png" reads the file "art/a=b.png"
            // under the name "logo"; an empty key such as "=x" is refused.
            const auto equals = assignment.find('=');
            if (equals == std::string::npos || equals == 0)
                throw std::invalid_argument("--data wants KEY=FILE");
            bundle.Set(ParseKey(assignment.substr(0, equals)), ReadWholeFile(assignment.substr(equals + 1)));
        } else {
            throw std::invalid_argument("unknown option " + args[i]);
        }
    }
    brightmoor::platform::WriteBundleToFile(executable, bundle, options);
    return 0;
}

int Extract(const ResourceBundle& bundle, const std::string& key, const std::string& outPath) {
    const auto* data = bundle.Find(ParseKey(key));
    if (!data)
        throw std::runtime_error("no resource " + key);
    // The stream check after the write also catches a file that could not be opened, since a
    // failed open leaves the stream in a failed state.
    std::ofstream out(outPath, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data->data()), static_cast<std::streamsize>(data->size()));
    if (!out)
        throw std::runtime_error("cannot write " + outPath);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (brightmoor::program_info::AnswerStandardOption(argc, argv, "resource-tool", kUsage))
        return 0;
    // args drops the program name, so args[0] is EXE and args[1] is the command.
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() < 2) {
        std::cerr << kUsage;
        return 2;
    }
    const std::string executable = args[0];
    const std::string command = args[1];
    brightmoor::platform::BundleWriteOptions options;
    if (command == "set") {
        // Only set accepts --new-bundle. The search starts after EXE and the command, so neither
        // is mistaken for it. Only the first occurrence is removed, so a second one reaches Set
        // and is rejected as an unknown option.
        const auto flag = std::find(args.begin() + 2, args.end(), "--new-bundle");
        if (flag != args.end()) {
            options.newBundleInAnyFile = true;
            args.erase(flag);
        }
    }
    // Exit codes are 0 on success, 2 for a usage error or invalid argument (with the usage
    // repeated), and 1 for any other failure.
    try {
        ResourceBundle bundle = ReadForWriting(executable, options);
        if (command == "list" && args.size() == 2)
            return List(bundle);
        if (command == "set")
            return Set(executable, std::move(bundle), {args.begin() + 2, args.end()}, options);
        if (command == "extract" && args.size() == 4)
            return Extract(bundle, args[2], args[3]);
        if (command == "remove" && args.size() == 3) {
            if (!bundle.Remove(ParseKey(args[2])))
                throw std::runtime_error("no resource " + args[2]);
            // Written with default BundleWriteOptions, since --new-bundle is honoured only for
            // set.
            brightmoor::platform::WriteBundleToFile(executable, bundle);
            return 0;
        }
        std::cerr << kUsage;
        return 2;
    } catch (const std::invalid_argument& error) {
        std::cerr << "resource-tool: " << error.what() << '\n' << kUsage;
        return 2;
    } catch (const brightmoor::platform::NotAFreshExecutable& error) {
        std::cerr << "resource-tool: " << error.what()
                  << ".\nIt does not look like a program fresh from the build. If it really is to get its "
                     "first resources, repeat with --new-bundle.\n";
        return 1;
    } catch (const std::exception& error) {
        std::cerr << "resource-tool: " << error.what() << '\n';
        return 1;
    }
}
