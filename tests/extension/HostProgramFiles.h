// HostProgramFiles: where the extension's tests find the built host program and extension library
// (tests only): under ZUVO_BINARY_DIR, which CTest sets, or the current folder.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace ZuvoTest {

struct HostProgramFiles {
    std::string hostProgram;
    std::string library;

    static HostProgramFiles of_build()
    {
        const char* dir = std::getenv("ZUVO_BINARY_DIR");
        const std::string base = dir != nullptr ? dir : ".";
        return HostProgramFiles{base + "/bin/zuvo-host", base + "/lib/libZuvoOpcUa.so"};
    }
    // Both are built (the tests skip otherwise).
    bool built() const { return std::filesystem::exists(hostProgram) && std::filesystem::exists(library); }
};

} // namespace ZuvoTest
