// The process's folders: the executable's folder, the temporary folder and the working
// directory. Folder texts end with "/".
#pragma once

#include <string>

namespace ZuvoSrv::File {

// The folder of the running process's executable with a trailing "/"; empty when the system
// cannot tell. Found once and kept for the life of the process (thread-safe).
std::string module_folder();
// The system's temporary folder (TMPDIR or /tmp) with a trailing "/"; empty when unknown.
std::string temp_folder();
// The current working directory; empty when it cannot be read.
std::string working_directory();
std::u16string working_directory_u16();
// Changes the working directory; 0 on success, -1 on failure (errno set).
int change_directory(const std::u16string& path);

} // namespace ZuvoSrv::File
