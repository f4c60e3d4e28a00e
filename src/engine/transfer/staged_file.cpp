#include "engine/transfer/staged_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

namespace brightmoor::engine {
namespace {

constexpr std::string_view kStagedPrefix = ".";
constexpr std::string_view kStagedSuffix = "\\staged";
// Keeps the staged name within the file system's 255-byte limit for any target name that fits it.
constexpr std::size_t kLongestKeptName = 200;

}  // namespace

std::filesystem::path StagedPathFor(const std::filesystem::path& target) {
    std::string name = target.filename().string();
    if (name.size() > kLongestKeptName)
        name = name.substr(0, kLongestKeptName) + "~";
    return target.parent_path() / (std::string(kStagedPrefix) + name + std::string(kStagedSuffix));
}

bool IsStagedFileName(std::string_view name) {
    return name.size() > kStagedPrefix.size() + kStagedSuffix.size() && name.starts_with(kStagedPrefix) &&
           name.ends_with(kStagedSuffix);
}

std::size_t RemoveStaleStagedFiles(const std::filesystem::path& folder) {
    std::size_t removed = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        if (!IsStagedFileName(it->path().filename().string()))
            continue;
        std::error_code ignored;
        if (it->is_regular_file(ignored) && std::filesystem::remove(it->path(), ignored))
            ++removed;
    }
    return removed;
}

bool StagedFile::Open(const std::filesystem::path& target) {
    Discard();
    target_ = target;
    staged_ = StagedPathFor(target);
    descriptor_ = ::open(staged_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    return descriptor_ >= 0;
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
    if (descriptor_ < 0) {
        errno = EBADF;
        return false;
    }
    // A close can report a write the file system could not complete (a full disk on a network share).
    const int closed = ::close(descriptor_);
    descriptor_ = -1;
    if (closed == 0 && ::rename(staged_.c_str(), target_.c_str()) == 0)
        return true;
    const int error = errno;
    ::unlink(staged_.c_str());
    errno = error;
    return false;
}

bool StagedFile::CommitDurably() {
    if (descriptor_ >= 0 && ::fsync(descriptor_) != 0) {
        Discard();
        return false;
    }
    if (!Commit())
        return false;
    const std::filesystem::path folder = target_.has_parent_path() ? target_.parent_path() : ".";
    const int folderDescriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderDescriptor >= 0) {
        ::fsync(folderDescriptor);
        ::close(folderDescriptor);
    }
    return true;
}

void StagedFile::Discard() {
    if (descriptor_ < 0)
        return;
    const int error = errno;
    ::close(descriptor_);
    descriptor_ = -1;
    ::unlink(staged_.c_str());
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
