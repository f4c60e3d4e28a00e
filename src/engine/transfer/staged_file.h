#pragma once
// A file received beside its target and put in its place only once its content is known to be right.
// A transfer that fails, a digest that differs or a process that is killed half-way never leaves a
// target truncated or half-written: until Commit the target keeps its old content (or stays absent).

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "engine/transfer/folder_beneath.h"

namespace brightmoor::engine {

class StagedFile {
  public:
    StagedFile() = default;
    ~StagedFile() { Discard(); }
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Creates the staged file for `target` in the target's folder. False with errno set.
    bool Open(const std::filesystem::path& target);
    // The same for the update-list path `listPath` below `base`: its folders are reached without
    // following a symbolic link (errno ELOOP when one of them is a link).
    bool Open(const std::filesystem::path& base, std::string_view listPath);
    // Bytes written; fewer than `size` only on an error, with errno set.
    std::size_t Write(const char* data, std::size_t size);
    // Closes the staged file and renames it over the target in one step. False with errno set; the staged
    // file is then removed and the target untouched.
    bool Commit();
    // The same, with the bytes and the rename on disk before it returns: for small state files whose
    // loss in a power cut would cost a full check.
    bool CommitDurably();
    // Closes and removes the staged file; the target is untouched. Nothing happens when none is open.
    void Discard();
    bool IsOpen() const { return descriptor_ >= 0; }
    const std::filesystem::path& Target() const { return target_; }

  private:
    bool OpenIn(FolderDescriptor folder, std::string name);
    bool Place(bool durably);

    int descriptor_ = -1;
    // Every name below is taken relative to this folder, so the folder cannot be swapped for a link
    // between the staged file's creation and its rename.
    FolderDescriptor folder_;
    std::filesystem::path target_;
    std::string name_;    // the target's name in `folder_`
    std::string staged_;  // the staged file's name in `folder_`
};

// The staged file's path for `target`. Its name holds a "\", which an update-list path can never produce
// (the list separates folders with it), so no list can name a staged file or collide with one.
std::filesystem::path StagedPathFor(const std::filesystem::path& target);
bool IsStagedFileName(std::string_view name);

// Removes the staged files that a run killed half-way left in `folder` (not below it). Returns how many.
std::size_t RemoveStaleStagedFiles(const std::filesystem::path& folder);
std::size_t RemoveStaleStagedFiles(const FolderDescriptor& folder);

// Where an update-list path lies on disk: the list writes "\" between folders, the file system wants "/".
// An empty `base` leaves the path relative to the working folder.
std::filesystem::path LocalPath(const std::filesystem::path& base, std::string_view listPath);

}  // namespace brightmoor::engine
