// ConfigFile: reading the host program's configuration file and replacing it atomically.
#pragma once

#include "host/api/Value.h"

#include <functional>
#include <optional>
#include <string>

namespace ZuvoSrv::ConfigFile {

// The checked configuration of the file (see ConfigStore::from_json_text); on failure, error
// says what is wrong and where, and outOfResources (when given) whether the process could not
// open or read the file for want of descriptors or memory (a try later may succeed). The file is
// only read.
std::optional<Value> load(const std::string& path, std::string& error, bool* outOfResources = nullptr);

// Writes the configuration as JSON to a temporary file beside path (mode 0600), flushes it to
// disk and renames it over path. A path that is a symbolic link stays one: the file it leads to
// is replaced, through a temporary file in that file's folder. On failure the old file is left as
// it was.
bool save(const std::string& path, const Value& root, std::string& error);

// Stores value under the configuration path memberPath ("section::entry::key", as
// ConfigStore::write takes it) in the file as it stands now: reads and checks it, changes that
// one member and saves the result (see save), so that whatever else the file holds, also what
// was written to it since it was loaded, stays. Just before the rename the file must still be
// the one read (inode, size, time of change); one saved meanwhile is read and merged into again
// (beforeRename, for tests, runs at that moment). A file that cannot be read or checked, in which
// the member cannot be stored, or that changes at every try, is left untouched and error says why.
bool merge_member(const std::string& path, const std::string& memberPath, const Value& value, std::string& error,
                  const std::function<void()>& beforeRename = {});

} // namespace ZuvoSrv::ConfigFile
