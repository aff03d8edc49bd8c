// DepthGuard: counts the nesting of a recursive call for the lifetime of one call, so the
// callers' depth limits hold over device datatypes.
#pragma once

namespace ZuvoOxa {

template <typename Counter>
class DepthGuard {
public:
    explicit DepthGuard(Counter& depth) : depth_(depth) { ++depth_; }
    ~DepthGuard() { --depth_; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

private:
    Counter& depth_;
};

} // namespace ZuvoOxa
