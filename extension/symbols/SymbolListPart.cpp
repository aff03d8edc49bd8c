/*
 * Holds one namespace's symbol list and compiles it at most once. A caller that wins claim_compile
 * runs compile outside the lock, and readers take the schema or failure under the mutex. A compile
 * that runs out of memory only records attempt_failure and clears the claim, so a later
 * claim_compile may try again.
 */
#include "extension/symbols/SymbolListPart.h"

#include "extension/symbols/SchemaQueries.h"
#include "jsonschema/schema/model/JsonSchema.h"

#include <new>
#include <utility>

namespace ZuvoOpcUa {

SymbolListPart::SymbolListPart(std::shared_ptr<const ZuvoSrv::Value> list) : list_(std::move(list)) {}

bool SymbolListPart::claim_compile()
{
    std::lock_guard lock(mutex_);
    // compiled_ shuts out every later claim; claimed_ shuts out a second claimant while a compile
    // runs.
    if (claimed_ || compiled_) {
        return false;
    }
    claimed_ = true;
    return true;
}

void SymbolListPart::compile()
{
    std::shared_ptr<const ZuvoSrv::JsonSchema> schema;
    std::string failure;
    bool outOfMemory = false;
    // Runs without the mutex, so readers of the other fields are not blocked for the compile's
    // length.
    try {
        if (list_) {
            schema = compile_symbol_list(*list_, &failure, &registrations_);
        } else {
            failure = "the symbol list does not compile";
        }
    } catch (const std::bad_alloc& error) {
        outOfMemory = true;
        failure = std::string("the symbol list could not be compiled: ") + error.what();
    }
    std::lock_guard lock(mutex_);
    // Counts every ending, the out-of-memory ones included.
    ++compilesEnded_;
    claimed_ = false;
    if (outOfMemory) {
        attemptFailure_ = std::move(failure);
        return;
    }
    // A list that does not compile still ends compiled, with a null schema and failure_ set, so no
    // claim retries it.
    compiled_ = true;
    schema_ = std::move(schema);
    failure_ = std::move(failure);
}

bool SymbolListPart::is_compiled() const
{
    std::lock_guard lock(mutex_);
    return compiled_;
}

std::shared_ptr<const ZuvoSrv::JsonSchema> SymbolListPart::schema() const
{
    std::lock_guard lock(mutex_);
    return schema_;
}

std::string SymbolListPart::failure() const
{
    std::lock_guard lock(mutex_);
    return failure_;
}

std::uint64_t SymbolListPart::compiles_ended() const
{
    std::lock_guard lock(mutex_);
    return compilesEnded_;
}

std::string SymbolListPart::attempt_failure() const
{
    std::lock_guard lock(mutex_);
    return attemptFailure_;
}

} // namespace ZuvoOpcUa
