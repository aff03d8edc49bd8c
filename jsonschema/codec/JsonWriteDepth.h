// The nesting guard of the JSON writers: host values nested deeper than jsonMaxDepth are refused,
// as the reader refuses such text, instead of exhausting the stack of the recursive writers.
#pragma once

#include "jsonschema/codec/JsonCodecTypes.h"

#include <cstddef>

namespace ZuvoSrv {

// The message of a value that nests too deeply to be written.
inline constexpr const char* jsonWriteTooDeepText = "The value nests arrays and objects more than 512 levels deep.";

// One array or object (an event, message or alarm included) that a writer of this thread opens;
// it lives on the writer's stack. The levels of all writers of the thread are counted together,
// so the count goes on through the forms of events and their payloads.
class JsonWriteLevel {
public:
    JsonWriteLevel() noexcept;
    ~JsonWriteLevel();
    JsonWriteLevel(const JsonWriteLevel&) = delete;
    JsonWriteLevel& operator=(const JsonWriteLevel&) = delete;

    // False for a level beyond jsonMaxDepth: the writer writes nothing of it (the tree writer a
    // null, the text writer stops), and the enclosing JsonWriteCheck reports the refusal.
    bool allowed() const noexcept { return allowed_; }

private:
    bool allowed_;
};

// One write of a whole value: tells whether any level inside it was refused (a refusal also
// counts for the checks around it).
class JsonWriteCheck {
public:
    JsonWriteCheck() noexcept;
    ~JsonWriteCheck();
    JsonWriteCheck(const JsonWriteCheck&) = delete;
    JsonWriteCheck& operator=(const JsonWriteCheck&) = delete;

    bool refused() const noexcept;

private:
    bool outerRefused_;
};

} // namespace ZuvoSrv
