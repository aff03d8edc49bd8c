// The depth guard of recursive schema walks: RecursionCheck counts the references on the
// current path of one walk, RecursionVisitor records one step of it and undoes it on return.
#pragma once

#include <boost/unordered_map.hpp>

#include <cstdint>
#include <string>

namespace ZuvoSrv {

class JsonSchema;

// One per top-level walk, passed by reference to every recursive call of that walk; belongs
// to one thread. `visits` describes the references on the path from the walk's start to the
// current step; `depth` counts how many of those are repeats.
class RecursionCheck {
public:
    // More repeats than this on one path end the walk (or fail validation).
    static constexpr std::uint32_t maxRepeats = 20;

    RecursionCheck();
    ~RecursionCheck() = default;
    RecursionCheck(const RecursionCheck&) = delete;
    RecursionCheck& operator=(const RecursionCheck&) = delete;

    bool limit_exceeded() const { return depth > maxRepeats; }

    std::uint32_t depth = 0;
    boost::unordered_map<std::uint64_t, std::uint32_t> visits;
};

// One step of a walk; lives on the stack of the step. A visitor records at most one visit.
class RecursionVisitor {
public:
    explicit RecursionVisitor(RecursionCheck& owner) : owner_(owner) {}
    ~RecursionVisitor();
    RecursionVisitor(const RecursionVisitor&) = delete;
    RecursionVisitor& operator=(const RecursionVisitor&) = delete;

    // Records the node's full reference; true when it is already on the path (a repeat).
    // An empty full reference counts as already visited and records nothing. A second call
    // on one visitor throws std::runtime_error.
    bool visit(const JsonSchema& node);
    // The same for a reference text.
    bool visit_ref(const std::string& reference);

private:
    RecursionCheck& owner_;
    bool raisedDepth_ = false;
    bool used_ = false;
    std::uint64_t hash_ = 0;
};

} // namespace ZuvoSrv
