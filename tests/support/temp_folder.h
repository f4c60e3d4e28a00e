#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace brightmoor::testing {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempFolder {
  public:
    explicit TempFolder(const std::string& prefix = "brightmoor-test");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

void WriteFile(const std::filesystem::path& path, const std::string& bytes);
std::string ReadFile(const std::filesystem::path& path);
// Every file and folder below `folder`, as sorted relative paths: shows what a run left behind.
std::vector<std::string> FilesIn(const std::filesystem::path& folder);

}  // namespace brightmoor::testing
