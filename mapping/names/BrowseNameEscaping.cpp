// Browse-name escaping and unescaping of path segments.
#include "mapping/names/BrowseNameEscaping.h"

#include "support/encoding/Utf8Validation.h"
#include "support/strings/StringEdit.h"

#include <string_view>

namespace ZuvoOpcUa {

namespace {

// The three replacement texts as views; those taken from settings point into the settings record's
// strings and stay valid only while the caller's pointer keeps that record alive.
struct Replacements {
    std::string_view doubleColon;
    std::string_view arrayOpen;
    std::string_view arrayClose;
};

// A stored text up to its first NUL.
std::string_view up_to_nul(const std::string& text) { return std::string_view(text.c_str()); }

// With no settings record the defaults are used; otherwise every text comes from the record,
// including an empty one.
Replacements replacements(const std::shared_ptr<const AdvancedSettings>& settings)
{
    if (!settings) {
        return {kDefaultDoubleColonReplacement, kDefaultArrayOpenReplacement, kDefaultArrayCloseReplacement};
    }
    // A stored text with an embedded NUL is cut there, so "ab\0cd" is used as "ab".
    return {up_to_nul(settings->doublePointReplacement), up_to_nul(settings->arrayOpenReplacement),
            up_to_nul(settings->arrayCloseReplacement)};
}

} // namespace

void escape_browse_name(const std::shared_ptr<const AdvancedSettings>& settings, std::string& name)
{
    // A name that fails the check is replaced whole, and no escaping is done.
    if (!ZuvoSrv::is_valid_utf8(name.c_str())) {
        name = kInvalidEncodingName;
        return;
    }
    const Replacements texts = replacements(settings);
    ZuvoSrv::replace_all(name, "::", texts.doubleColon);
    ZuvoSrv::replace_all(name, "[", texts.arrayOpen);
    ZuvoSrv::replace_all(name, "]", texts.arrayClose);
}

void unescape_name_segment(const std::shared_ptr<const AdvancedSettings>& settings, std::string& segment)
{
    const Replacements texts = replacements(settings);
    ZuvoSrv::replace_all(segment, texts.doubleColon, "::");
    ZuvoSrv::replace_all(segment, texts.arrayOpen, "[");
    ZuvoSrv::replace_all(segment, texts.arrayClose, "]");
    // The type marker goes first because it begins with kParticlesMarker: removing "_PARTICLES_"
    // first would turn "a_PARTICLES_TYPE_" into "aTYPE_".
    ZuvoSrv::replace_all(segment, kParticlesTypeMarker, "");
    ZuvoSrv::replace_all(segment, kParticlesMarker, "");
}

} // namespace ZuvoOpcUa
