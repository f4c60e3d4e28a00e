// packtool: builds, lists and unpacks the launcher's image pack.
//
//   packtool build OUT_PACK FOLDER            every ID.png in FOLDER (ID a decimal, may be negative)
//   packtool build OUT_PACK ID=FILE...        the given files, in this order
//   packtool list PACK
//   packtool extract PACK ID OUT_PNG
//
// The pack goes into a launcher as raw data 1: resource-tool LAUNCHER set --data 1=OUT_PACK

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "program_info/standard_options.h"
#include "skin/pack_layout/pack_layout.h"

namespace fs = std::filesystem;
using brightmoor::skin::PackImage;

namespace {

// Printed on stderr after a usage error, with exit code 2, and handed to AnswerStandardOption.
constexpr const char* kUsage =
    "usage: packtool build OUT_PACK FOLDER        (images named ID.png, e.g. -1.png, 50.png)\n"
    "       packtool build OUT_PACK ID=FILE...\n"
    "       packtool list PACK\n"
    "       packtool extract PACK ID OUT_PNG\n";

// Marks errors that print the usage text and exit with 2. An empty message means only the usage
// text is printed.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Accepts only text that is entirely a decimal int32. "50" gives 50 and "-1" gives -1, while "",
// "5a", "+5" and "3000000000" give nullopt.
std::optional<std::int32_t> ParseId(std::string_view text) {
    std::int32_t id = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return id;
}

std::vector<std::uint8_t> ReadWholeFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Written beside the target and renamed over it, so a failed write never leaves half a pack behind.
void WriteWholeFile(const fs::path& path, std::span<const std::uint8_t> bytes) {
    // The temporary name is the target plus ".partial"; for example "skin.pack" becomes
    // "skin.pack.partial".
    fs::path temporary = path;
    temporary += ".partial";
    {
        // The inner scope closes the stream before the rename.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush()) {
            std::error_code ignored;
            fs::remove(temporary, ignored);
            throw std::runtime_error("cannot write " + path.string());
        }
    }
    std::error_code error;
    // rename replaces a target that already exists. On failure the temporary is removed so nothing
    // is left behind.
    fs::rename(temporary, path, error);
    if (error) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw std::runtime_error("cannot write " + path.string() + ": " + error.message());
    }
}

std::vector<PackImage> ImagesFromFolder(const fs::path& folder) {
    std::map<std::int32_t, fs::path> byId;  // sorted, so the same folder always gives the same pack
    for (const auto& item : fs::directory_iterator(folder)) {
        const auto& path = item.path();
        // The extension is compared in lower case, so "50.PNG" counts as an image.
        std::string extension = path.extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (!item.is_regular_file() || extension != ".png")
            continue;
        const auto id = ParseId(path.stem().string());
        // A PNG whose name is not an id stops the build rather than being skipped; "logo.png" is
        // an error.
        if (!id)
            throw std::runtime_error(path.string() + ": the file name must be an image id, such as 50.png");
        // Two names with the same number, such as "7.png" and "07.png", both give id 7 and stop
        // the build.
        if (!byId.emplace(*id, path).second)
            throw std::runtime_error(path.string() + ": id " + std::to_string(*id) + " is given twice");
    }
    if (byId.empty())
        throw std::runtime_error(folder.string() + " holds no ID.png files");
    std::vector<PackImage> images;
    // Images come out in ascending id order, so -1.png is placed before 50.png.
    for (const auto& [id, path] : byId)
        images.push_back({id, ReadWholeFile(path)});
    return images;
}

std::vector<PackImage> ImagesFromPairs(const std::vector<std::string>& pairs) {
    std::vector<PackImage> images;
    for (const auto& pair : pairs) {
        // The text splits at the first '=', so "5=a=b.png" reads the file "a=b.png". A missing '='
        // or a bad id is a usage error (exit 2), while an unreadable file exits with 1.
        const auto equals = pair.find('=');
        const auto id = equals == std::string::npos ? std::nullopt : ParseId(pair.substr(0, equals));
        if (!id)
            throw UsageError("expected ID=FILE, got \"" + pair + "\"");
        // Pairs keep the order they were given in, and no duplicate-id check is made here.
        images.push_back({*id, ReadWholeFile(pair.substr(equals + 1))});
    }
    return images;
}

brightmoor::skin::OpenedPack OpenPackFile(const fs::path& path) {
    const auto stored = ReadWholeFile(path);
    auto result = brightmoor::skin::OpenPack(stored);
    // The two most likely damages get their own texts; every other kind is worded by
    // DescribeDamage.
    switch (result.damage) {
        case brightmoor::skin::PackDamage::None:
            return std::move(result.pack);
        case brightmoor::skin::PackDamage::ShorterThanTrailer:
            throw std::runtime_error(path.string() + " is too short to be an image pack");
        case brightmoor::skin::PackDamage::DigestMismatch:
            throw std::runtime_error(path.string() +
                                     " is not an image pack, or it is damaged (digest mismatch)");
        default:
            throw std::runtime_error(path.string() + ": " + brightmoor::skin::DescribeDamage(result.damage));
    }
}

// Width and height from the PNG's IHDR chunk, which always comes first.
std::string PngSize(std::span<const std::uint8_t> png) {
    // The 8-byte signature, the 4-byte length and the 4-byte type come first, so the big-endian
    // width sits at byte 16 and the height at byte 20. Bytes 00 00 01 00 at 16 give a width of
    // 256. Input shorter than 24 bytes gives "?".
    if (png.size() < 24)
        return "?";
    auto big32 = [&](std::size_t at) {
        return std::uint32_t{png[at]} << 24 | std::uint32_t{png[at + 1]} << 16 |
               std::uint32_t{png[at + 2]} << 8 | std::uint32_t{png[at + 3]};
    };
    return std::to_string(big32(16)) + "x" + std::to_string(big32(20));
}

// Every image is listed; one that is not a whole PNG file is marked and makes the exit status 1, since
// the launcher would fail on it only when it comes to show it.
int List(const fs::path& packPath) {
    const auto pack = OpenPackFile(packPath);
    std::cout << "id\toffset\tbytes\tsize\n";
    int status = 0;
    // Table order, first entry first; the reader takes the entry nearest the end for a repeated id.
    for (auto entry = pack.entries.rbegin(); entry != pack.entries.rend(); ++entry) {
        const auto bytes = brightmoor::skin::ImageBytes(pack, *entry);
        std::cout << entry->id << '\t' << entry->offset << '\t' << bytes.size() << '\t' << PngSize(bytes);
        // FindEntry returns the entry the reader would use for this id; when that is a different
        // entry, this one is shadowed.
        if (brightmoor::skin::FindEntry(pack, entry->id) != &*entry)
            std::cout << "\t(hidden by a later entry with the same id)";
        if (const auto problem = brightmoor::skin::PngFileProblem(bytes); !problem.empty()) {
            std::cout << "\t(damaged: " << problem << ")";
            // A damaged image does not stop the listing: every entry is still printed and only the
            // status changes.
            status = 1;
        }
        std::cout << '\n';
    }
    if (status != 0)
        std::cerr << "packtool: " << packPath.string() << " holds images that are not whole PNG files\n";
    return status;
}

int Extract(const fs::path& packPath, const std::string& idText, const fs::path& out) {
    const auto id = ParseId(idText);
    // The id is checked before the pack is opened, so a bad id exits with 2 even when the pack
    // file is missing.
    if (!id)
        throw UsageError("not an image id: " + idText);
    const auto pack = OpenPackFile(packPath);
    const auto* entry = brightmoor::skin::FindEntry(pack, *id);
    if (!entry)
        throw std::runtime_error("No such image! (id " + idText + ")");
    // The extracted image is written with the same temporary-and-rename step as a built pack.
    WriteWholeFile(out, brightmoor::skin::ImageBytes(pack, *entry));
    return 0;
}

int Run(const std::vector<std::string>& args) {
    if (args.size() >= 3 && args[0] == "build") {
        const std::vector<std::string> sources(args.begin() + 2, args.end());
        // The folder form is used only for a single argument that is an existing folder. Otherwise
        // every argument is read as ID=FILE, so a misspelled folder name reports "expected
        // ID=FILE".
        const bool fromFolder = sources.size() == 1 && fs::is_directory(sources[0]);
        const auto images = fromFolder ? ImagesFromFolder(sources[0]) : ImagesFromPairs(sources);
        WriteWholeFile(args[1], brightmoor::skin::BuildPack(images));
        return 0;
    }
    if (args.size() == 2 && args[0] == "list")
        return List(args[1]);
    if (args.size() == 4 && args[0] == "extract")
        return Extract(args[1], args[2], args[3]);
    // No message is given, so main prints only the usage text and exits with 2.
    throw UsageError("");
}

}  // namespace

int main(int argc, char** argv) {
    if (brightmoor::program_info::AnswerStandardOption(argc, argv, "packtool", kUsage))
        return 0;
    try {
        return Run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UsageError& error) {
        if (*error.what())
            std::cerr << "packtool: " << error.what() << '\n';
        std::cerr << kUsage;
        return 2;
    } catch (const std::exception& error) {
        std::cerr << "packtool: " << error.what() << '\n';
        return 1;
    }
}
