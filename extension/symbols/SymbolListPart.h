// SymbolListPart: one namespace's part of the symbol list, as "GetSchema" answers from it: a list
// of the same shape that holds only that namespace below "Root" and the definitions it reaches. It
// is compiled once, when an answer first needs it, and the compiled schema is then kept with the
// part, as are the schema registry entries the compile made: both go with the part (when its
// namespace is described again, renamed or removed), never with the process.
#pragma once

#include "host/api/Value.h"
#include "jsonschema/schema/references/SchemaRegistry.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace ZuvoSrv {
class JsonSchema;
}

namespace ZuvoOpcUa {

// Any number of threads may use one part at once; the compile runs once, on the thread its
// claimant chooses.
class SymbolListPart {
public:
    // A null list is a list that does not compile.
    explicit SymbolListPart(std::shared_ptr<const ZuvoSrv::Value> list);
    SymbolListPart(const SymbolListPart&) = delete;
    SymbolListPart& operator=(const SymbolListPart&) = delete;

    // The part's list (a null Value for a part made without one).
    const ZuvoSrv::Value& list() const { return list_ ? *list_ : nullList_; }

    // True for the one caller that is to call compile(): the part is not compiled and no compile
    // of it runs (again after a compile that ran short of memory).
    bool claim_compile();
    // Compiles the list, its definitions registered under the part's hold, and keeps the schema,
    // or why the list does not compile. Called by the claimant once per claim; throws nothing: a
    // compile that runs short of memory leaves the part unclaimed and not compiled, and that
    // failure as its attempt's (attempt_failure).
    void compile();

    bool is_compiled() const;
    // The compiled schema; null while the part is not compiled, or when its list does not compile
    // (then failure() says why). The part must be held while the schema is used: the registry
    // entries its references resolve to go with the part.
    std::shared_ptr<const ZuvoSrv::JsonSchema> schema() const;
    std::string failure() const;
    // How many compiles of the part have ended, and the failure of the last one that left it not
    // compiled (lack of memory).
    std::uint64_t compiles_ended() const;
    std::string attempt_failure() const;

private:
    const std::shared_ptr<const ZuvoSrv::Value> list_;
    const ZuvoSrv::Value nullList_;
    // The registry entries the compile made; let go of when the part goes.
    ZuvoSrv::SchemaRegistryHold registrations_;
    mutable std::mutex mutex_;
    bool claimed_ = false;
    bool compiled_ = false;
    std::uint64_t compilesEnded_ = 0;
    std::shared_ptr<const ZuvoSrv::JsonSchema> schema_;
    std::string failure_;
    std::string attemptFailure_;
};

} // namespace ZuvoOpcUa
