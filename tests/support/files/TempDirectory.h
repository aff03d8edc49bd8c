// A fresh temporary directory for one test, removed with everything in it afterwards. Built on
// std::filesystem so that clean-up does not depend on the code under test.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace ZuvoSrv::testing {

class TempDirectory {
public:
    TempDirectory()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "zuvo-files-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    ~TempDirectory()
    {
        std::error_code error;
        // Read-only entries made by a test must not block the removal.
        for (auto it = std::filesystem::recursive_directory_iterator(path_, error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            if (!it->is_symlink()) {
                std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add, error);
            }
        }
        std::filesystem::remove_all(path_, error);
    }
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    const std::string& path() const { return path_; }
    // The path of a name inside the directory.
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

    // Writes a file with the given bytes (test set-up, independent of the code under test).
    void write(const std::string& name, const std::string& content) const
    {
        std::ofstream stream(*this / name, std::ios::binary);
        stream << content;
    }
    std::string read(const std::string& name) const
    {
        std::ifstream stream(*this / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    }

private:
    std::string path_;
};

} // namespace ZuvoSrv::testing
