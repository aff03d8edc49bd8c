// ListSymbolsState: the state of a namespace's symbol-list pass, kept per connection.
#pragma once

#include <cstdint>

namespace ZuvoOpcUa {

enum class ListSymbolsState : std::int32_t {
    NotInit = 0,
    Pending = 1,
    Canceled = 2,
    Finished = 3,
    Error = 4,
};

// "NotInit", "Pending", "Canceled", "Finished", "Error"; "Unknown" for any other number.
const char* list_symbols_state_name(std::int32_t state);

} // namespace ZuvoOpcUa
