// Shared helpers of the security tests: keys generated once per test run (never stored), hex
// conversion, a temporary folder, the test data folder and the openssl command line when it is
// installed.
#pragma once

#include "uaclient/security/UaPkiKeys.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <span>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace SecurityTest {

using Bytes = std::vector<std::uint8_t>;

inline Bytes from_hex(std::string_view hex)
{
    Bytes bytes;
    // Takes two characters per byte and drops a trailing odd one, so "abc" gives {0xab}; a pair
    // starting with a non-hex character makes stoul throw.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return bytes;
}

inline std::string to_hex(std::span<const std::uint8_t> bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t byte : bytes) {
        // High nibble first, lower-case digits, so 0x5A becomes "5a".
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

inline Bytes as_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// RSA keys are slow to make: one per (bits, slot) for the whole run.
inline const UaPkiPrivateKey& test_key(int bits, int slot = 0)
{
    // The mutex guards the map when several threads ask at once; operator[] creates a null key on
    // first use, which is generated exactly once, and std::map keeps element addresses stable, so
    // returned references stay valid for the run.
    static std::mutex mutex;
    static std::map<std::pair<int, int>, UaPkiPrivateKey> keys;
    const std::lock_guard lock(mutex);
    auto& key = keys[{bits, slot}];
    if (key.is_null()) {
        key = UaPkiRsaKeyPair::generate(bits).private_key();
    }
    return key;
}

inline std::filesystem::path test_data(const std::string& name)
{
    // The environment variable's folder when set, otherwise the folder of this header as seen when
    // it was compiled.
    const char* root = std::getenv("ZUVO_SOURCE_DIR");
    const std::filesystem::path base = root != nullptr ? std::filesystem::path(root) / "tests/uaclient/security"
                                                       : std::filesystem::path(__FILE__).parent_path();
    return base / "data" / name;
}

class TempFolder {
public:
    TempFolder()
    {
        // Process id plus a running counter make each folder name distinct within the process;
        // remove_all clears anything left under that name before it is created anew.
        static int counter = 0;
        path_ = std::filesystem::temp_directory_path() /
                ("zuvo-security-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempFolder()
    {
        // The error_code overload keeps the destructor from throwing when removal fails.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // Copies are refused because two objects would each delete the same folder.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline void write_bytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes)
{
    // Truncates an existing file; the parent folder has to exist, since ofstream creates no
    // directories.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline bool openssl_cli_available() { return std::system("openssl version >/dev/null 2>&1") == 0; }

// Runs `openssl <arguments>`; gives the exit status and the standard output.
inline int run_openssl(const std::string& arguments, std::string& output)
{
    output.clear();
    // Standard error is discarded, so output holds only what openssl prints to standard output.
    FILE* pipe = ::popen(("openssl " + arguments + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) {
        return -1;
    }
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        output.append(buffer.data(), n);
    }
    const int status = ::pclose(pipe);
    // The exit code when openssl exited normally, otherwise -1, the same value as a failed popen.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace SecurityTest
