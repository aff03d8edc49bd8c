/*
 * Maps a symbol-list state number to the name of its ListSymbolsState value, or "Unknown" for any
 * other number.
 */
#include "connections/connection/ListSymbolsState.h"

namespace ZuvoOpcUa {

const char* list_symbols_state_name(std::int32_t state)
{
    // The parameter is a plain number, so a caller with a ListSymbolsState casts it first.
    switch (state) {
    case 0: return "NotInit";
    case 1: return "Pending";
    case 2: return "Canceled";
    case 3: return "Finished";
    case 4: return "Error";
    default: return "Unknown";
    }
}

} // namespace ZuvoOpcUa
