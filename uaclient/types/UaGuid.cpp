// Text form of UaGuid, through the project's one GUID text implementation.
#include "uaclient/types/UaGuid.h"

#include "text/strings/GuidText.h"

// The four fields are copied into the shared GUID type, and that helper produces the text.
std::string UaGuid::to_string() const { return ZuvoSrv::uuid_to_string(ZuvoSrv::GUID{data1, data2, data3, data4}); }

bool UaGuid::from_string(std::string_view text, UaGuid& out)
{
    const ZuvoSrv::GuidParseResult parsed = ZuvoSrv::parse_guid(text, ZuvoSrv::GuidBraces::Paired);
    // All fields are assigned only after this check, so a failed parse leaves `out` as it was.
    if (!parsed.ok) {
        return false;
    }
    out.data1 = parsed.guid.Data1;
    out.data2 = parsed.guid.Data2;
    out.data3 = parsed.guid.Data3;
    out.data4 = parsed.guid.Data4;
    return true;
}
