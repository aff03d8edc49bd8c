// Fuzzes the host program's reader of command groups (one line of standard input): any text gives
// a group or an error line, never a crash or an exception; the error line, and the answer line of
// every command read (its write value answered back as the read value), are valid UTF-8 JSON.
#include "fuzz/FuzzSupport.h"
#include "hostprogram/common/JsonValue.h"
#include "hostprogram/program/CommandJson.h"
#include "support/encoding/Utf8Validation.h"

#include <string>

namespace {

void require_json_line(const std::string& line, const char* what)
{
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size());
    ZuvoFuzz::require(ZuvoSrv::is_valid_utf8(bytes), what);
    ZuvoFuzz::require(line.find('\n') == std::string::npos, what);
    ZuvoSrv::HostJson::ParseError error;
    ZuvoFuzz::require(ZuvoSrv::HostJson::parse(line, error).has_value(), what);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace ZuvoSrv;
    const std::string_view text = ZuvoFuzz::as_text(data, size);
    std::string error;
    std::optional<CommandGroup> group = CommandJson::parse_group(text, error);
    if (!group) {
        ZuvoFuzz::require(!error.empty(), "a refused group has no message");
        require_json_line(CommandJson::error_line(error), "an error line is not valid UTF-8 JSON");
        return 0;
    }
    for (auto it = group->begin_vector(); it != group->end_vector(); ++it) {
        it->set_read_value(*it->write_value());
        it->set_extension_result(0);
        const std::string line = CommandJson::answer_line(*it, [](std::uint32_t) { return std::string("Good"); });
        require_json_line(line, "an answer line is not valid UTF-8 JSON");
    }
    return 0;
}
