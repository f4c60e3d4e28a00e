#include "engine/transfer/folder_beneath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace brightmoor::engine {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// A folder the run made takes the owner of the folder it lies in. The process may not be allowed to
// set it (then the folder stays the process's own, as it would without this step).
void TakeParentsOwner(int parent, int made) {
    struct stat parentStatus {};
    struct stat madeStatus {};
    if (::fstat(parent, &parentStatus) != 0 || ::fstat(made, &madeStatus) != 0)
        return;
    if (parentStatus.st_uid != madeStatus.st_uid || parentStatus.st_gid != madeStatus.st_gid) {
        const int error = errno;
        (void)::fchown(made, parentStatus.st_uid, parentStatus.st_gid);
        errno = error;
    }
}

}  // namespace

FolderDescriptor& FolderDescriptor::operator=(FolderDescriptor&& other) noexcept {
    if (this != &other) {
        Close();
        descriptor_ = other.Release();
    }
    return *this;
}

int FolderDescriptor::Release() {
    const int descriptor = descriptor_;
    descriptor_ = -1;
    return descriptor;
}

void FolderDescriptor::Close() {
    if (descriptor_ < 0)
        return;
    const int error = errno;
    ::close(descriptor_);
    descriptor_ = -1;
    errno = error;
}

FolderDescriptor OpenFolderBeneath(const std::filesystem::path& base, std::string_view relative,
                                   bool create) {
    const std::filesystem::path start = base.empty() ? std::filesystem::path(".") : base;
    FolderDescriptor folder(::open(start.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::size_t at = 0;
    while (folder.IsOpen() && at <= relative.size()) {
        std::size_t end = relative.find_first_of("\\/", at);
        if (end == std::string_view::npos)
            end = relative.size();
        const std::string component(relative.substr(at, end - at));
        at = end + 1;
        if (component.empty() || component == ".")
            continue;
        // The list's paths never climb (their reader refuses ".."); a component that would is no folder
        // below the base.
        if (component == "..") {
            folder.Close();
            errno = EACCES;
            break;
        }
        int next = ::openat(folder.Get(), component.c_str(), kFolderFlags);
        if (next < 0 && errno == ENOENT && create) {
            const bool made = ::mkdirat(folder.Get(), component.c_str(), 0755) == 0;
            // Another process may have made it in the meantime; what it made is opened the same way.
            if (made || errno == EEXIST)
                next = ::openat(folder.Get(), component.c_str(), kFolderFlags);
            if (made && next >= 0)
                TakeParentsOwner(folder.Get(), next);
        }
        if (next < 0) {
            // With O_DIRECTORY the kernel reports a link as "not a folder"; the message must say link.
            struct stat status {};
            if ((errno == ENOTDIR || errno == ELOOP) &&
                ::fstatat(folder.Get(), component.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0)
                errno = S_ISLNK(status.st_mode) ? ELOOP : ENOTDIR;
            folder.Close();
            break;
        }
        folder = FolderDescriptor(next);
    }
    return folder;
}

bool CrossesLink(int error) {
    return error == ELOOP;
}

}  // namespace brightmoor::engine
