#include "engine/transfer/staged_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

namespace brightmoor::engine {
namespace {

constexpr std::string_view kStagedPrefix = ".";
constexpr std::string_view kStagedSuffix = "\\staged";
// Keeps the staged name within the file system's 255-byte limit for any target name that fits it.
constexpr std::size_t kLongestKeptName = 200;

// Names for a second attempt, unique within the process.
std::atomic<unsigned> freshNames{0};

// `distinct` tells apart a second staged name for the same target.
std::string StagedNameFor(std::string name, std::string_view distinct = {}) {
    if (name.size() > kLongestKeptName)
        name = name.substr(0, kLongestKeptName) + "~";
    return std::string(kStagedPrefix) + name + std::string(distinct) + std::string(kStagedSuffix);
}

// A file that replaces another keeps that file's owner; a new file gets its folder's owner. This
// matters to a run as root (an updater started by a system service) in a folder that a user owns: the
// user must still own the game's files afterwards. A process that may not set the owner leaves it as is.
void KeepOwner(int folder, const std::string& name, int file) {
    struct stat wanted {};
    if (::fstatat(folder, name.c_str(), &wanted, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(wanted.st_mode)) {
        if (::fstat(folder, &wanted) != 0)
            return;
    }
    struct stat made {};
    if (::fstat(file, &made) != 0 || (made.st_uid == wanted.st_uid && made.st_gid == wanted.st_gid))
        return;
    const int error = errno;
    (void)::fchown(file, wanted.st_uid, wanted.st_gid);
    errno = error;
}

}  // namespace

std::filesystem::path StagedPathFor(const std::filesystem::path& target) {
    return target.parent_path() / StagedNameFor(target.filename().string());
}

bool IsStagedFileName(std::string_view name) {
    return name.size() > kStagedPrefix.size() + kStagedSuffix.size() && name.starts_with(kStagedPrefix) &&
           name.ends_with(kStagedSuffix);
}

std::size_t RemoveStaleStagedFiles(const std::filesystem::path& folder) {
    const FolderDescriptor descriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return RemoveStaleStagedFiles(descriptor);
}

std::size_t RemoveStaleStagedFiles(const FolderDescriptor& folder) {
    if (!folder.IsOpen())
        return 0;
    // The listing closes the descriptor it reads; the folder's own stays open for the removals.
    const int listed = ::fcntl(folder.Get(), F_DUPFD_CLOEXEC, 0);
    DIR* listing = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!listing) {
        if (listed >= 0)
            ::close(listed);
        return 0;
    }
    std::size_t removed = 0;
    while (const dirent* item = ::readdir(listing)) {
        if (!IsStagedFileName(item->d_name))
            continue;
        struct stat status {};
        if (::fstatat(folder.Get(), item->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(status.st_mode) && ::unlinkat(folder.Get(), item->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(listing);
    return removed;
}

bool StagedFile::Open(const std::filesystem::path& target) {
    Discard();
    const std::filesystem::path folder = target.parent_path();
    FolderDescriptor descriptor(
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!descriptor.IsOpen())
        return false;
    target_ = target;
    return OpenIn(std::move(descriptor), target.filename().string());
}

bool StagedFile::Open(const std::filesystem::path& base, std::string_view listPath) {
    Discard();
    const std::size_t lastSeparator = listPath.find_last_of("\\/");
    const std::string_view folderPart =
        lastSeparator == std::string_view::npos ? std::string_view() : listPath.substr(0, lastSeparator);
    FolderDescriptor descriptor = OpenFolderBeneath(base, folderPart, false);
    if (!descriptor.IsOpen())
        return false;
    target_ = LocalPath(base, listPath);
    return OpenIn(std::move(descriptor), target_.filename().string());
}

bool StagedFile::OpenIn(FolderDescriptor folder, std::string name) {
    folder_ = std::move(folder);
    name_ = std::move(name);
    staged_ = StagedNameFor(name_);
    // The staged file is always a new file of ours: a name planted there while the run goes on (a hard
    // link to another file, a symbolic link) is removed, never opened and written through. Removing a
    // link leaves what it points at untouched.
    constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW;
    ::unlinkat(folder_.Get(), staged_.c_str(), 0);
    descriptor_ = ::openat(folder_.Get(), staged_.c_str(), kFlags, 0644);
    if (descriptor_ < 0 && errno == EEXIST) {
        // Something took the name again (or cannot be removed, such as a folder): a name of our own.
        staged_ = StagedNameFor(name_, "~" + std::to_string(::getpid()) + "-" + std::to_string(++freshNames));
        descriptor_ = ::openat(folder_.Get(), staged_.c_str(), kFlags, 0644);
    }
    if (descriptor_ < 0) {
        folder_.Close();
        return false;
    }
    KeepOwner(folder_.Get(), name_, descriptor_);
    return true;
}

std::size_t StagedFile::Write(const char* data, std::size_t size) {
    std::size_t written = 0;
    while (written < size) {
        const ssize_t result = ::write(descriptor_, data + written, size - written);
        if (result < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (result == 0) {
            errno = ENOSPC;
            break;
        }
        written += static_cast<std::size_t>(result);
    }
    return written;
}

bool StagedFile::Commit() {
    return Place(false);
}

bool StagedFile::CommitDurably() {
    return Place(true);
}

bool StagedFile::Place(bool durably) {
    if (descriptor_ < 0) {
        errno = EBADF;
        return false;
    }
    if (durably && ::fsync(descriptor_) != 0) {
        Discard();
        return false;
    }
    // A close can report a write the file system could not complete (a full disk on a network share).
    const int closed = ::close(descriptor_);
    descriptor_ = -1;
    // The rename replaces whatever has the target's name, a link included; it never writes through it.
    if (closed == 0 && ::renameat(folder_.Get(), staged_.c_str(), folder_.Get(), name_.c_str()) == 0) {
        if (durably)
            ::fsync(folder_.Get());
        folder_.Close();
        return true;
    }
    const int error = errno;
    ::unlinkat(folder_.Get(), staged_.c_str(), 0);
    folder_.Close();
    errno = error;
    return false;
}

void StagedFile::Discard() {
    if (descriptor_ < 0)
        return;
    const int error = errno;
    ::close(descriptor_);
    descriptor_ = -1;
    ::unlinkat(folder_.Get(), staged_.c_str(), 0);
    folder_.Close();
    errno = error;
}

std::filesystem::path LocalPath(const std::filesystem::path& base, std::string_view listPath) {
    std::string local(listPath);
    for (char& c : local) {
        if (c == '\\')
            c = '/';
    }
    return base.empty() ? std::filesystem::path(local) : base / local;
}

}  // namespace brightmoor::engine
