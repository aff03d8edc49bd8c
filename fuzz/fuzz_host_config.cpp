// Fuzzes the host program's reader of configuration files: any file gives the checked
// configuration or an error, never a crash or an exception; a configuration read and written back
// as the host program saves it reads again to the same text.
#include "fuzz/FuzzSupport.h"
#include "hostprogram/common/ConfigStore.h"
#include "hostprogram/common/JsonValue.h"
#include "hostprogram/program/ConfigFile.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace ZuvoSrv;
    static ZuvoFuzz::MemoryFile memoryFile;
    std::string error;
    const std::optional<Value> root = ConfigFile::load(memoryFile.hold(std::span(data, size)), error);
    if (!root) {
        ZuvoFuzz::require(!error.empty(), "a refused configuration has no message");
        return 0;
    }
    const ConfigStore store(*root);
    // What ConfigFile::save writes.
    const std::string written = HostJson::to_json(store.snapshot(), true) + "\n";
    std::string again;
    const std::optional<Value> reread = ConfigStore::from_json_text(written, again);
    ZuvoFuzz::require(reread.has_value(), "a written configuration does not read again");
    ZuvoFuzz::require(HostJson::to_json(*reread, true) + "\n" == written, "a written configuration changes when read");
    return 0;
}
