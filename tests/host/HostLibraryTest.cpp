// The host library as the extension's loader sees it: the text codings it compiles in stay
// hidden, so an extension's own copies of them never bind to the host's.
#include "host/api/ZuvoSrvExt.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <memory>
#include <string>

namespace host_library_test {

// The path of the loaded shared library that holds the host API.
std::string host_library_path()
{
    Dl_info info{};
    const auto address = reinterpret_cast<void*>(&ZuvoSrv::initialize_api);
    return dladdr(address, &info) != 0 && info.dli_fname != nullptr ? info.dli_fname : "";
}

TEST(HostLibrary, ExportsNoneOfTheTextCodings)
{
    const std::string path = host_library_path();
    ASSERT_NE(path.find("libZuvoSrvExt.so"), std::string::npos) << path;
    const std::string command = "nm -DC --defined-only '" + path + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    ASSERT_NE(pipe, nullptr);
    std::string exported;
    int lines = 0;
    char line[1024];
    while (fgets(line, sizeof line, pipe.get()) != nullptr) {
        exported += line;
        ++lines;
    }
    EXPECT_GT(lines, 100) << "the host API is exported";
    EXPECT_NE(exported.find("ZuvoSrv::Value::convert"), std::string::npos);
    for (const char* coding : {"base64", "hex_", "guid", "uuid", "json_string", "format_double", "parse_double",
                               "parse_int64", "iso8601", "civil"}) {
        EXPECT_EQ(exported.find(coding), std::string::npos) << coding << " is exported";
    }
}

} // namespace host_library_test
