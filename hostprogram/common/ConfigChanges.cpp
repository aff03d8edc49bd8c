/*
 * Lists the configuration changes between two roots, section by section in ConfigStore::kSections
 * order. For each section, SectionEntries indexes the entries by name and keeps them in order,
 * with each entry's content reduced to its compact JSON text. Entries present on both sides are
 * Changed when that text differs. New names are Added, unless they pair with a vanished entry of
 * equal text, which makes a Renamed. Vanished entries left unpaired follow as Removed.
 */
#include "hostprogram/common/ConfigChanges.h"

#include "hostprogram/common/ConfigStore.h"
#include "hostprogram/common/JsonValue.h"

#include <optional>
#include <unordered_map>
#include <utility>

namespace ZuvoSrv {

namespace {

using SectionEntry = std::pair<std::string, std::string>; // name, JSON text of the content

// The entries of one section in order, and their contents by name.
struct SectionEntries {
    // Holds entries in the section's iteration order; byName holds the same contents for lookup by
    // name.
    std::vector<SectionEntry> inOrder;
    std::unordered_map<std::string, std::string> byName;

    SectionEntries(const Value& root, const char* section)
    {
        // A section missing from the root leaves both containers empty, so all its entries on the
        // other side count as added or removed.
        const Value* entries = root.find(std::string_view(section));
        if (!entries) {
            return;
        }
        for (auto it = entries->begin(); it != entries->end(); ++it) {
            // Contents are compared as serialised text, so two entries are equal only if their
            // JSON matches byte for byte, member order included.
            inOrder.emplace_back(it.name_string(), HostJson::to_json(*it));
            byName.emplace(inOrder.back());
        }
    }

    const std::string* content_of(const std::string& name) const
    {
        auto it = byName.find(name);
        return it == byName.end() ? nullptr : &it->second;
    }
};

} // namespace

std::vector<ConfigChange> config_changes(const Value& before, const Value& after)
{
    std::vector<ConfigChange> changes;
    for (const char* section : ConfigStore::kSections) {
        const SectionEntries old(before, section);
        const SectionEntries now(after, section);
        const std::string prefix = std::string(section) + "::";
        // Entries that are gone, in their old order; a rename takes the first one of equal content.
        std::vector<std::optional<SectionEntry>> gone;
        for (const auto& entry : old.inOrder) {
            if (!now.content_of(entry.first)) {
                // Slots are optional so that a matched entry can be cleared without shifting the
                // others or being matched twice.
                gone.emplace_back(entry);
            }
        }
        for (const auto& [name, content] : now.inOrder) {
            const std::string* was = old.content_of(name);
            if (was) {
                if (*was != content) {
                    changes.push_back({ConfigChange::Kind::Changed, prefix + name, {}});
                }
                continue;
            }
            ConfigChange change{ConfigChange::Kind::Added, prefix + name, {}};
            // The first unmatched vanished entry with equal text wins. For example, if old A and B
            // are both {"x":1} and new C is {"x":1}, then A is renamed to C and B is removed.
            for (auto& candidate : gone) {
                if (candidate && candidate->second == content) {
                    change = {ConfigChange::Kind::Renamed, prefix + candidate->first, prefix + name};
                    candidate.reset();
                    break;
                }
            }
            changes.push_back(std::move(change));
        }
        // Only vanished entries that no new entry claimed are still set here.
        for (const auto& entry : gone) {
            if (entry) {
                changes.push_back({ConfigChange::Kind::Removed, prefix + entry->first, {}});
            }
        }
    }
    return changes;
}

std::string describe(const ConfigChange& change)
{
    switch (change.kind) {
    case ConfigChange::Kind::Added: return "added " + change.path;
    case ConfigChange::Kind::Changed: return "changed " + change.path;
    case ConfigChange::Kind::Removed: return "removed " + change.path;
    case ConfigChange::Kind::Renamed: return "renamed " + change.path + " to " + change.newPath;
    }
    return change.path;
}

} // namespace ZuvoSrv
