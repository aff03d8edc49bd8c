// Group browse cache: complete child listings of the nodes one command group browsed.
#include "extension/commands/GroupBrowseCache.h"

namespace ZuvoOpcUa {

const GroupBrowseCache::Children* GroupBrowseCache::find(const UaHmiNamespaceConnection* connection,
                                                         const UaNodeId& parent) const
{
    const auto it = listings_.find(Key(connection, parent));
    return it == listings_.end() ? nullptr : &it->second;
}

bool GroupBrowseCache::note_browse(const UaHmiNamespaceConnection* connection, const UaNodeId& parent)
{
    // The first browse of a key starts its count at 1 and returns false; the second makes it 2 and
    // returns true.
    return ++browses_[Key(connection, parent)] > 1;
}

const GroupBrowseCache::Children* GroupBrowseCache::store(const UaHmiNamespaceConnection* connection,
                                                          const UaNodeId& parent, Children& children)
{
    // Written as a subtraction so the sum cannot overflow: keptChildren_ stays at or below
    // kMaxChildren. With 499,990 kept, a listing of 11 children is refused and one of 10 fits.
    if (children.size() > kMaxChildren - keptChildren_) {
        return nullptr;
    }
    keptChildren_ += children.size();
    const auto [it, added] = listings_.insert_or_assign(Key(connection, parent), std::move(children));
    return &it->second;
}

} // namespace ZuvoOpcUa
