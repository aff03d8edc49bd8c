/*
 * Searches a value tree for a NUL in string and any texts and in member names, keeping pending
 * members on a vector instead of recursing.
 */
#include "support/values/EmbeddedNul.h"

#include <string_view>
#include <vector>

namespace ZuvoSrv {

namespace {

bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

} // namespace

bool has_embedded_nul(const Value& value)
{
    // Members of the containers met and not looked at yet; a scalar never allocates it.
    std::vector<const Value*> open;
    const Value* current = &value;
    for (;;) {
        switch (current->type()) {
        case ValueType::String:
        case ValueType::Any:
            if (holds_nul(current->text())) {
                return true;
            }
            break;
        case ValueType::Vector:
            for (auto it = current->begin_vector(); it != current->end_vector(); ++it) {
                open.push_back(&*it);
            }
            break;
        case ValueType::Map:
        case ValueType::Struct:
            for (auto it = current->begin(); it != current->end(); ++it) {
                if (holds_nul(it.name_string())) {
                    return true;
                }
                open.push_back(&*it);
            }
            break;
        default: break;
        }
        if (open.empty()) {
            return false;
        }
        // Members are taken from the back, so the walk is depth-first; it returns true at the
        // first NUL met and false once nothing is pending.
        current = open.back();
        open.pop_back();
    }
}

} // namespace ZuvoSrv
