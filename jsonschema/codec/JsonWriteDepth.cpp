/*
 * Keeps, per thread, a count of open writer levels and a refusal flag. JsonWriteLevel raises the
 * count for its lifetime, and JsonWriteCheck clears the flag on entry and merges the saved outer
 * flag back on exit, so each check sees its own refusals.
 */
#include "jsonschema/codec/JsonWriteDepth.h"

namespace ZuvoSrv {

namespace {

struct JsonWriteNesting {
    std::size_t levels = 0;
    bool refused = false;
};

thread_local JsonWriteNesting jsonWriteNesting;

} // namespace

// The count rises even for a refused level; the destructor always lowers it, which keeps the two
// balanced.
JsonWriteLevel::JsonWriteLevel() noexcept : allowed_(++jsonWriteNesting.levels <= jsonMaxDepth)
{
    if (!allowed_) {
        jsonWriteNesting.refused = true;
    }
}

JsonWriteLevel::~JsonWriteLevel() { --jsonWriteNesting.levels; }

JsonWriteCheck::JsonWriteCheck() noexcept : outerRefused_(jsonWriteNesting.refused)
{
    jsonWriteNesting.refused = false;
}

JsonWriteCheck::~JsonWriteCheck() { jsonWriteNesting.refused = jsonWriteNesting.refused || outerRefused_; }

bool JsonWriteCheck::refused() const noexcept { return jsonWriteNesting.refused; }

} // namespace ZuvoSrv
