/*
 * Keeps the counts behind the walk's recursion guard. A visitor hashes its one reference into the
 * owner's visits map: a first visit adds a count of 1 and reports no repeat, while a later one
 * raises that count and the owner's depth. The destructor takes back exactly what its visit added.
 */
#include "jsonschema/schema/model/RecursionCheck.h"

#include "jsonschema/schema/model/JsonSchema.h"

#include <boost/functional/hash.hpp>

#include <stdexcept>

namespace ZuvoSrv {

RecursionCheck::RecursionCheck() { visits.max_load_factor(1.0f); }

RecursionVisitor::~RecursionVisitor()
{
    if (used_) {
        auto it = owner_.visits.find(hash_);
        if (it != owner_.visits.end()) {
            if (it->second < 2) {
                owner_.visits.erase(it);
            } else {
                --it->second;
            }
        }
    }
    if (raisedDepth_) {
        --owner_.depth;
    }
}

bool RecursionVisitor::visit(const JsonSchema& node) { return visit_ref(node.full_ref()); }

bool RecursionVisitor::visit_ref(const std::string& reference)
{
    if (used_) {
        throw std::runtime_error("every visitor can only visit one reference");
    }
    // Nothing is recorded, so the destructor undoes nothing for an empty reference.
    if (reference.empty()) {
        return true;
    }
    hash_ = static_cast<std::uint64_t>(boost::hash<std::string>()(reference));
    used_ = true;
    auto [it, inserted] = owner_.visits.emplace(hash_, 1u);
    if (inserted) {
        return false;
    }
    ++it->second;
    ++owner_.depth;
    raisedDepth_ = true;
    return true;
}

} // namespace ZuvoSrv
