// Browse names as host member names and back: "::", "[" and "]", which the host reads as path
// separators and array indices, are replaced by the connection's replacement texts in names taken
// from a server, and path segments are turned back into the browse names they stand for.
//
// Both functions only read the settings record that the caller's pointer keeps alive; they hold
// no lock and keep no state.
#pragma once

#include "connections/config/ConfigurationRecords.h"

#include <memory>
#include <string>

namespace ZuvoOpcUa {

// Replacement texts used when a connection has no AdvancedSettings record.
inline constexpr const char* kDefaultDoubleColonReplacement = "_HMI_RESERVED_DOUBLECOLON_";
inline constexpr const char* kDefaultArrayOpenReplacement = "_HMI_RESERVED_ARRAYOPEN_";
inline constexpr const char* kDefaultArrayCloseReplacement = "_HMI_RESERVED_ARRAYCLOSE_";
// The whole name when it is not well-formed UTF-8.
inline constexpr const char* kInvalidEncodingName = "INVALID_ENCODING__ONLY_UTF8_SUPPORTED";
// Markers of the sub-element property of a variable and of its definition.
inline constexpr const char* kParticlesMarker = "_PARTICLES_";
inline constexpr const char* kParticlesTypeMarker = "_PARTICLES_TYPE_";

// In place: a name that is not well-formed UTF-8 (up to its first NUL) becomes
// kInvalidEncodingName; otherwise every "::", then every "[", then every "]" is replaced (text
// inserted by an earlier step is subject to the later ones). The settings' texts are used as
// stored, also when empty, each up to its first NUL; without settings the defaults above.
void escape_browse_name(const std::shared_ptr<const AdvancedSettings>& settings, std::string& name);

// In place: the replacement texts back to "::", "[" and "]" (in that order; an empty replacement
// text restores nothing), then every kParticlesTypeMarker and every kParticlesMarker removed.
// A browse name that itself held a replacement text does not come back.
void unescape_name_segment(const std::shared_ptr<const AdvancedSettings>& settings, std::string& segment);

} // namespace ZuvoOpcUa
