/*
 * Maps a whole file read-only in the constructor and unmaps it in the destructor, so the bytes
 * stay valid for the object's lifetime. An empty file is never mapped; its span is empty with a
 * null pointer.
 */
#include "mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "atomic_file.h"

namespace brightmoor::publisher {

MappedFile::MappedFile(const std::filesystem::path& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        throw FileSystemError("cannot open", path);
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        ::close(descriptor);
        throw FileSystemError("cannot read", path);
    }
    size_ = static_cast<std::size_t>(status.st_size);
    if (size_ > 0) {
        // MAP_PRIVATE with PROT_READ means the pages can only be read. The mapping stays valid
        // after the descriptor is closed below.
        void* mapped = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, descriptor, 0);
        if (mapped == MAP_FAILED) {
            ::close(descriptor);
            throw FileSystemError("cannot read", path);
        }
        ::madvise(mapped, size_, MADV_SEQUENTIAL);
        data_ = static_cast<const std::uint8_t*>(mapped);
    }
    ::close(descriptor);
}

MappedFile::~MappedFile() {
    // `data_` is set only after a successful map, so an empty file never reaches `munmap`.
    if (data_)
        ::munmap(const_cast<std::uint8_t*>(data_), size_);
}

}  // namespace brightmoor::publisher
