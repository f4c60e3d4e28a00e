/*
 * Writes a file under a temporary name in the target's folder and, on Commit, closes it and
 * renames it over the target. A writer that is destroyed without a successful Commit deletes its
 * temporary file. `descriptor_` holds the only shared state: it stays open from construction until
 * Commit, and -1 afterwards tells the destructor there is nothing left to clean up. Write may be
 * called any number of times before Commit, and not after it.
 */
#include "atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace brightmoor::publisher {

// `errno` is read when this is called, so a caller must build the error before any other call can
// change `errno`.
std::runtime_error FileSystemError(const std::string& what, const std::filesystem::path& path) {
    return std::runtime_error(what + " " + path.string() + ": " + std::strerror(errno));
}

AtomicFileWriter::AtomicFileWriter(std::filesystem::path target) : target_(std::move(target)) {
    // The process id keeps separate processes apart, and this atomic counter keeps writers in one
    // process apart, even across threads.
    static std::atomic<unsigned> counter{0};
    std::filesystem::create_directories(target_.parent_path());
    // A short name of our own: the target's name may already be near the file system's limit, and the
    // name must not end in ".bz2" so that the batch script never serves a half-written object.
    temporary_ = target_.parent_path() /
                 (".publish-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".partial");
    // O_EXCL makes the open fail if the name already exists, so an existing file is never reused
    // or truncated.
    descriptor_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (descriptor_ < 0)
        throw FileSystemError("cannot create", temporary_);
}

AtomicFileWriter::~AtomicFileWriter() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
        ::unlink(temporary_.c_str());
    }
}

void AtomicFileWriter::Write(std::string_view bytes) {
    while (!bytes.empty()) {
        // `write` may take only part of the bytes, so the loop repeats with the rest. A write cut
        // short by a signal (EINTR) is retried.
        const ssize_t count = ::write(descriptor_, bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR)
            continue;
        // A result of 0 counts as a failure too; otherwise the loop could spin forever without
        // making progress.
        if (count <= 0)
            throw FileSystemError("cannot write", temporary_);
        bytes.remove_prefix(static_cast<std::size_t>(count));
        written_ += static_cast<std::uint64_t>(count);
    }
}

void AtomicFileWriter::Commit(bool durable) {
    if (durable && ::fsync(descriptor_) != 0)
        throw FileSystemError("cannot flush", temporary_);
    // `descriptor_` is cleared before `close`, so the destructor never closes the descriptor a
    // second time and never unlinks the file after this point. Each failure path below removes the
    // temporary file itself.
    const int descriptor = descriptor_;
    descriptor_ = -1;
    if (::close(descriptor) != 0) {
        ::unlink(temporary_.c_str());
        throw FileSystemError("cannot write", temporary_);
    }
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        // `unlink` may overwrite `errno`, so the rename's error is saved and restored before the
        // message is built.
        const int error = errno;
        ::unlink(temporary_.c_str());
        errno = error;
        throw FileSystemError("cannot rename into place", target_);
    }
}

}  // namespace brightmoor::publisher
