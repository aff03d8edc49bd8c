// ConfigChanges: what differs between two configurations, as the notices that tell an extension
// of it: one per entry added, changed, removed or renamed.
#pragma once

#include "host/api/Value.h"

#include <string>
#include <vector>

namespace ZuvoSrv {

struct ConfigChange {
    enum class Kind { Added, Changed, Removed, Renamed };
    Kind kind = Kind::Changed;
    std::string path;    // "section::entry"; for a rename the old one
    std::string newPath; // a rename's new "section::entry"; empty otherwise
};

// The changes from before to after (both as ConfigStore::from_value gives them: every section
// a Map of Structs). Sections in ConfigStore::kSections order; within a section first the
// entries of after in their order (added, changed or renamed), then the removed entries in the
// order of before. An entry whose content (its JSON text) is unchanged is left out. An entry
// that is gone, and one that is new with the same content in the same section, make a rename;
// several such pairs are matched in entry order.
std::vector<ConfigChange> config_changes(const Value& before, const Value& after);

// "added namespaces::B", "renamed connectionSettings::C1 to connectionSettings::C2", ...
std::string describe(const ConfigChange& change);

} // namespace ZuvoSrv
