#pragma once
// The folders of update-list paths, reached below the game folder one component at a time without
// following a symbolic link. A folder of the game folder that is a link to elsewhere (`data` pointing
// at another place) would otherwise take the run's writes outside the game folder; a component that is
// a link is refused, whether it was there before the run or is put there while the run goes on, as
// every write below goes through the folder descriptor that was opened here.

#include <filesystem>
#include <string_view>

namespace brightmoor::engine {

// An open folder, closed with the object.
class FolderDescriptor {
  public:
    FolderDescriptor() = default;
    explicit FolderDescriptor(int descriptor) : descriptor_(descriptor) {}
    ~FolderDescriptor() { Close(); }
    FolderDescriptor(FolderDescriptor&& other) noexcept : descriptor_(other.Release()) {}
    FolderDescriptor& operator=(FolderDescriptor&& other) noexcept;
    FolderDescriptor(const FolderDescriptor&) = delete;
    FolderDescriptor& operator=(const FolderDescriptor&) = delete;

    int Get() const { return descriptor_; }
    bool IsOpen() const { return descriptor_ >= 0; }
    int Release();
    void Close();

  private:
    int descriptor_ = -1;
};

// Opens the folder `relative` ("\" or "/" between components; empty for `base` itself) below `base`
// (empty: the working folder). `base` itself is taken as it is, link or not: it is the folder the user
// chose. With `create`, missing folders are made, and given `base`'s owner where the process may set
// it, so that a run as root keeps a folder owned by its user. On failure the descriptor is closed and
// errno set: ELOOP when a component is a symbolic link, ENOTDIR when it is some other non-folder.
FolderDescriptor OpenFolderBeneath(const std::filesystem::path& base, std::string_view relative, bool create);

// True for the errno of a path that crosses a symbolic link (ELOOP as O_NOFOLLOW reports it).
bool CrossesLink(int error);

}  // namespace brightmoor::engine
