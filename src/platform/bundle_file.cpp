// The bundle as it lies in a file: finding it, and replacing it without ever losing the old file.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "platform/bundle_footer.h"
#include "platform/elf_extent.h"
#include "platform/resource_bundle.h"

namespace brightmoor::platform {
namespace {

using bundle::kFooterSize;

std::string Reason() {
    return std::strerror(errno);
}

class OpenedFile {
  public:
    explicit OpenedFile(const std::filesystem::path& path) : path_(path), in_(path, std::ios::binary) {
        if (!in_)
            throw ResourceError("cannot open " + path.string() + ": " + Reason());
        in_.seekg(0, std::ios::end);
        size_ = static_cast<std::uint64_t>(in_.tellg());
    }

    std::uint64_t Size() const { return size_; }
    std::istream& Stream() { return in_; }

    std::string Read(std::uint64_t offset, std::uint64_t size) {
        std::string bytes(size, '\0');
        in_.clear();
        in_.seekg(static_cast<std::streamoff>(offset));
        if (!in_.read(bytes.data(), static_cast<std::streamsize>(size)))
            throw ResourceError("could not read " + path_.string());
        return bytes;
    }

    std::optional<bundle::Footer> FooterAtEnd() {
        if (size_ < kFooterSize)
            return std::nullopt;
        return bundle::ReadFooter(Read(size_ - kFooterSize, kFooterSize));
    }

  private:
    std::filesystem::path path_;
    std::ifstream in_;
    std::uint64_t size_ = 0;
};

// Size of the bundle that ends the file, checked far enough to cut the file at its start.
std::uint64_t BundleSizeAtEnd(const bundle::Footer& footer, std::uint64_t fileSize) {
    if (footer.bundleSize < kFooterSize || footer.bundleSize > fileSize)
        throw ResourceError("resource bundle is damaged: its size runs past the start of the file");
    return footer.bundleSize;
}

// A file without a footer at its end may still hold a bundle: one byte appended or the last byte cut
// is enough to hide it. A tool that took such a file for bundle-less would write a new bundle holding
// only its own entry and bury every other resource, so this looks for the magic behind the program's
// own bytes and says what it found. Our programs carry the magic's letters among their constants, so
// places inside the ELF file's own contents do not count.
void RefuseHiddenBundle(OpenedFile& file, std::uint64_t searchFrom) {
    constexpr std::uint64_t kChunk = 1 << 20;
    const std::uint64_t fileSize = file.Size();
    std::optional<std::uint64_t> unreadable;
    // Backwards in overlapping chunks, so the bundle nearest the end is met first and a magic that
    // straddles two chunks is still seen.
    for (std::uint64_t end = fileSize; end > searchFrom;) {
        const std::uint64_t begin = end - searchFrom > kChunk ? end - kChunk : searchFrom;
        const std::string chunk = file.Read(begin, end - begin);
        for (std::size_t at = chunk.rfind(bundle::kMagicStem); at != std::string::npos;
             at = at == 0 ? std::string::npos : chunk.rfind(bundle::kMagicStem, at - 1)) {
            const std::uint64_t magic = begin + at;
            const std::uint64_t available = fileSize - magic;
            const std::string head = file.Read(magic, std::min<std::uint64_t>(available, kFooterSize));
            if (head.size() < bundle::kMagicSize || !bundle::StartsWithMagic(head))
                continue;
            if (available < kFooterSize) {
                throw ResourceError("resource bundle is damaged: the file ends " + std::to_string(available) +
                                    " bytes into the bundle's 32-byte footer, so its end was cut off");
            }
            const std::uint64_t bundleEnd = magic + kFooterSize;
            bool readable = false;
            const auto footer = bundle::ReadFooter(head);
            if (footer && footer->bundleSize >= kFooterSize && footer->bundleSize <= bundleEnd) {
                try {
                    ResourceBundle::Parse(file.Read(bundleEnd - footer->bundleSize, footer->bundleSize));
                    readable = true;
                } catch (const ResourceError&) {
                }
            }
            if (readable) {
                throw ResourceError("resource bundle is damaged: a readable bundle ends at byte " +
                                    std::to_string(bundleEnd) + ", but " +
                                    std::to_string(fileSize - bundleEnd) +
                                    " more bytes follow it; cutting the file to " +
                                    std::to_string(bundleEnd) + " bytes would bring it back");
            }
            if (!unreadable)
                unreadable = magic;
        }
        end = begin == searchFrom ? searchFrom : begin + bundle::kMagicSize - 1;
    }
    if (unreadable) {
        throw ResourceError("resource bundle is damaged: the file holds a bundle footer at byte " +
                            std::to_string(*unreadable) + ", but not at its end, and it cannot be read");
    }
}

// Where the program's own bytes end: the ELF file's own contents, or nothing for other files.
std::optional<std::uint64_t> ProgramExtent(OpenedFile& file) {
    return ElfExtent(file.Stream(), file.Size());
}

void WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw ResourceError("cannot write: " + Reason());
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

void SyncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// Writes `parts` to a new file beside `target` with its mode, owner and group, makes it durable and
// renames it over `target`.
void ReplaceFile(const std::filesystem::path& target, const struct stat& status,
                 std::initializer_list<std::string_view> parts) {
    const std::filesystem::path temporary =
        target.string() + ".bundle-" + std::to_string(::getpid()) + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw ResourceError("cannot create " + temporary.string() + ": " + Reason());
    bool open = true;
    try {
        for (const auto part : parts)
            WriteAll(fd, part.data(), part.size());
        // A user may only give a file to a group of their own and to nobody else; what cannot be kept is
        // left as the system sets it. Owner and group go first, since a change of owner clears the
        // set-id bits that the mode then restores.
        if (::fchown(fd, status.st_uid, status.st_gid) != 0 &&
            ::fchown(fd, static_cast<uid_t>(-1), status.st_gid) != 0) {
            // Neither could be kept: the file belongs to whoever rewrote it, as any new file would.
        }
        if (::fchmod(fd, status.st_mode & 07777) != 0)
            throw ResourceError("cannot set the mode of " + temporary.string() + ": " + Reason());
        // On disk before the rename, so that a crash never leaves the name on a half-written file.
        if (::fsync(fd) != 0)
            throw ResourceError("cannot flush " + temporary.string() + ": " + Reason());
        open = false;
        if (::close(fd) != 0)
            throw ResourceError("cannot write " + temporary.string() + ": " + Reason());
        if (::rename(temporary.c_str(), target.c_str()) != 0)
            throw ResourceError("cannot replace " + target.string() + ": " + Reason());
    } catch (...) {
        if (open)
            ::close(fd);
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw;
    }
    SyncFolder(target.parent_path());
}

}  // namespace

ResourceBundle ResourceBundle::ReadFromFile(const std::filesystem::path& executable) {
    OpenedFile file(executable);
    if (const auto footer = file.FooterAtEnd()) {
        const std::uint64_t bundleSize = BundleSizeAtEnd(*footer, file.Size());
        return Parse(file.Read(file.Size() - bundleSize, bundleSize));
    }
    const auto extent = ProgramExtent(file);
    if (!extent || *extent != file.Size())
        RefuseHiddenBundle(file, extent.value_or(0));
    return {};
}

std::uint64_t ExecutableSizeWithoutBundle(const std::filesystem::path& executable) {
    OpenedFile file(executable);
    const auto footer = file.FooterAtEnd();
    return file.Size() - (footer ? BundleSizeAtEnd(*footer, file.Size()) : 0);
}

void WriteBundleToFile(const std::filesystem::path& executable, const ResourceBundle& bundle,
                       BundleWriteOptions options) {
    std::error_code error;
    // The file a symbolic link leads to is rewritten, not the link.
    const std::filesystem::path target = std::filesystem::canonical(executable, error);
    if (error)
        throw ResourceError("cannot open " + executable.string() + ": " + error.message());
    struct stat status {};
    if (::stat(target.c_str(), &status) != 0)
        throw ResourceError("cannot read " + executable.string() + ": " + Reason());

    OpenedFile file(target);
    std::uint64_t programSize = file.Size();
    const auto footer = file.FooterAtEnd();
    if (footer) {
        // The old bundle must be readable: a damaged one is no ground to guess where the program ends.
        // An operator who asked for a new bundle anyway keeps the damaged one as program bytes.
        try {
            const std::uint64_t bundleSize = BundleSizeAtEnd(*footer, file.Size());
            ResourceBundle::Parse(file.Read(file.Size() - bundleSize, bundleSize));
            programSize -= bundleSize;
        } catch (const ResourceError&) {
            if (!options.newBundleInAnyFile)
                throw;
        }
    } else if (!options.newBundleInAnyFile) {
        const auto extent = ProgramExtent(file);
        if (!extent || *extent != file.Size()) {
            RefuseHiddenBundle(file, extent.value_or(0));
            throw NotAFreshExecutable(executable.string() +
                                      (extent ? " has " + std::to_string(file.Size() - *extent) +
                                                    " bytes behind its program but no resource bundle there"
                                              : " is not a program of ours (no ELF file)") +
                                      "; nothing was written");
        }
    }
    const std::string program = file.Read(0, programSize);
    const std::vector<std::uint8_t> bundleBytes = bundle.Serialize();
    ReplaceFile(
        target, status,
        {program, std::string_view(reinterpret_cast<const char*>(bundleBytes.data()), bundleBytes.size())});
}

}  // namespace brightmoor::platform
