#pragma once
// A fresh directory under /tmp, removed with everything in it at scope end.
#include <filesystem>
#include <string>

namespace ostrel_test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return mPath; }
    // Path of a file inside the directory.
    std::string File(const std::string& name) const { return (mPath / name).string(); }

private:
    std::filesystem::path mPath;
};

}  // namespace ostrel_test
