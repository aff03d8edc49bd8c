// Executable, temporary and working folders on POSIX.
#include "support/directories/Folders.h"

#include "support/encoding/Utf16.h"
#include "support/filepaths/PathParts.h"

#include <filesystem>
#include <mutex>
#include <unistd.h>

namespace ZuvoSrv::File {
namespace {

std::string with_trailing_separator(std::string folder)
{
    // An empty folder stays empty, so a failed lookup is not turned into "/".
    if (!folder.empty() && folder.back() != pathSeparator) {
        folder.push_back(pathSeparator);
    }
    return folder;
}

} // namespace

std::string module_folder()
{
    // Function-local statics are initialised once, thread-safely; the mutex serialises the lookup
    // and the reads of folder.
    static std::mutex mutex;
    static std::string folder; // guarded by mutex; set once, never changed afterwards
    const std::lock_guard lock(mutex);
    // Empty means not found yet or failed before, so a failed lookup is retried on the next call.
    if (folder.empty()) {
        std::error_code error;
        // On Linux, /proc/self/exe is a symbolic link to the running executable.
        const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
        if (!error && !executable.empty()) {
            folder = with_trailing_separator(parent_path(executable.string()));
        }
    }
    return folder;
}

std::string temp_folder()
{
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    // Any error gives an empty text rather than throwing.
    return error ? std::string() : with_trailing_separator(folder.string());
}

std::string working_directory()
{
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::current_path(error);
    return error ? std::string() : folder.string();
}

std::u16string working_directory_u16() { return utf8_to_utf16(working_directory().c_str()); }

// The UTF-16 path is converted to UTF-8 before chdir.
int change_directory(const std::u16string& path) { return ::chdir(utf16_to_utf8(path.c_str()).c_str()); }

} // namespace ZuvoSrv::File
