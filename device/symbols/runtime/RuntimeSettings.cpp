/*
 * Defines equality of runtime settings; the target addresses are compared through qir_addr_equal,
 * not field by field.
 */
#include "device/symbols/runtime/RuntimeSettings.h"

#include "device/symbols/errors/QirAddress.h"

namespace ZuvoOxa {

bool operator==(const RuntimeSettings& a, const RuntimeSettings& b)
{
    // So settings that differ only in StateBit0 or NamedByRegistry still compare equal.
    constexpr std::uint32_t kCompared = RuntimeFlag::Bit2 | RuntimeFlag::Whitelist;
    return a.name == b.name && a.text == b.text && qir_addr_equal(a.target, b.target) &&
           (a.flags & kCompared) == (b.flags & kCompared);
}

} // namespace ZuvoOxa
