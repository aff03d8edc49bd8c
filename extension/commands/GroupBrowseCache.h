// GroupBrowseCache: the children of the nodes that one command group browsed while it resolved
// its symbol paths, so that paths sharing a parent browse that parent once per group instead of
// once per path. Only complete listings are kept (every batch of one browse, in browse order);
// a name matches the first child that carries it, as the level-by-level browse does. The cache
// lives for one command group (on the stack of the request) and is bounded by kMaxChildren.
//
// Threads: used by the one host thread that answers the group.
#pragma once

#include "uaclient/types/UaNodeId.h"

#include <cstddef>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ZuvoOpcUa {

class UaHmiNamespaceConnection;

class GroupBrowseCache {
public:
    // The children of one node: browse-name text to the first child with that name, and the
    // escaped name (as object trees and the symbol list show it) of a child whose escaped name
    // differs from its browse name to the first such child.
    class Children {
    public:
        // Adds a child unless an earlier one has the same name (respectively escaped name).
        void add(const std::string& name, const std::string& escapedName, const UaExpandedNodeId& target)
        {
            byName_.try_emplace(name, target);
            if (escapedName != name) {
                byEscapedName_.try_emplace(escapedName, target);
            }
        }
        const UaExpandedNodeId* find(const std::string& name) const { return find_in(byName_, name); }
        const UaExpandedNodeId* find_escaped(const std::string& escapedName) const
        {
            return find_in(byEscapedName_, escapedName);
        }
        std::size_t size() const { return byName_.size(); }
        void clear()
        {
            byName_.clear();
            byEscapedName_.clear();
        }

    private:
        using Map = std::unordered_map<std::string, UaExpandedNodeId>;
        static const UaExpandedNodeId* find_in(const Map& map, const std::string& name)
        {
            const auto it = map.find(name);
            return it == map.end() ? nullptr : &it->second;
        }
        Map byName_;
        Map byEscapedName_;
    };

    // Children kept by one group at most, over all its nodes.
    static constexpr std::size_t kMaxChildren = 500'000;

    // The complete listing of `parent` on the connection, or null when the group has none.
    const Children* find(const UaHmiNamespaceConnection* connection, const UaNodeId& parent) const;
    // Counts a browse of `parent` for a path; true from the second one on (then a complete
    // listing is worth browsing for).
    bool note_browse(const UaHmiNamespaceConnection* connection, const UaNodeId& parent);
    // Keeps the complete listing of `parent` (taking it over) when the bound leaves room for it;
    // returns the kept listing, or null when it was not kept (`children` is left as it was).
    const Children* store(const UaHmiNamespaceConnection* connection, const UaNodeId& parent, Children& children);

private:
    using Key = std::pair<const UaHmiNamespaceConnection*, UaNodeId>;
    std::map<Key, Children> listings_;
    std::map<Key, int> browses_;
    std::size_t keptChildren_ = 0;
};

} // namespace ZuvoOpcUa
