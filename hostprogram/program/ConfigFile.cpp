#include "hostprogram/program/ConfigFile.h"
#include "hostprogram/program/Utf8Text.h"

#include "hostprogram/common/ConfigStore.h"
#include "hostprogram/common/JsonValue.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace ZuvoSrv::ConfigFile {

namespace {

std::string directory_of(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    if (slash == 0) {
        return "/";
    }
    return path.substr(0, slash);
}

bool write_all(int fd, const std::string& data)
{
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

std::optional<Value> load(const std::string& path, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open configuration file '" + path + "': " + std::strerror(errno);
        return std::nullopt;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) {
        error = "cannot read configuration file '" + path + "'";
        return std::nullopt;
    }
    std::string text = buffer.str();
    // A UTF-8 byte-order mark is not part of the JSON text.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) {
        text.erase(0, 3);
    }
    if (const std::string problem = Utf8Text::first_invalid_byte(text); !problem.empty()) {
        error = "configuration file '" + path + "' is not UTF-8 text: " + problem + "; save it as UTF-8";
        return std::nullopt;
    }
    std::string why;
    auto root = ConfigStore::from_json_text(text, why);
    if (!root) {
        error = "configuration file '" + path + "': " + why;
        return std::nullopt;
    }
    return root;
}

bool save(const std::string& path, const Value& root, std::string& error)
{
    std::string text = HostJson::to_json(root, true);
    text.push_back('\n');
    std::string dir = directory_of(path);
    std::string tmp = path + ".tmp-XXXXXX";
    // mkstemp creates the file with mode 0600.
    int fd = ::mkstemp(tmp.data());
    if (fd < 0) {
        error = "cannot create a temporary file in '" + dir + "': " + std::strerror(errno);
        return false;
    }
    bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && write_all(fd, text) && ::fsync(fd) == 0;
    int savedErrno = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        savedErrno = errno;
    }
    if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) {
        ok = false;
        savedErrno = errno;
    }
    if (!ok) {
        ::unlink(tmp.c_str());
        error = "cannot write configuration file '" + path + "': " + std::strerror(savedErrno);
        return false;
    }
    // Make the rename itself durable.
    int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

bool merge_member(const std::string& path, const std::string& memberPath, const Value& value, std::string& error)
{
    auto root = load(path, error);
    if (!root) {
        return false;
    }
    ConfigStore merged(std::move(*root));
    if (ErrorValue result = merged.write(memberPath, value); result != HMI_E_SUCCESS) {
        error = "configuration file '" + path + "': the member '" + memberPath + "' cannot be stored in it (" +
                std::to_string(result) + ")";
        return false;
    }
    return save(path, merged.snapshot(), error);
}

} // namespace ZuvoSrv::ConfigFile
