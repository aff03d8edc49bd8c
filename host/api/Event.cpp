/*
 * Defines Event equality and ordering through one three-way comparison. It compares receive time,
 * then name, domain and session, and finally the payload, stopping at the first difference.
 */
#include "host/api/Event.h"

#include <string_view>

namespace ZuvoSrv {

namespace {
int compare_events(const Event& a, const Event& b)
{
    if (a.time_received() != b.time_received()) {
        return a.time_received() < b.time_received() ? -1 : 1;
    }
    if (int c = std::string_view(a.name()).compare(b.name())) {
        return c;
    }
    if (int c = std::string_view(a.domain()).compare(b.domain())) {
        return c;
    }
    const Session* sa = a.session();
    const Session* sb = b.session();
    // An event without a session orders before one that has a session.
    if ((sa != nullptr) != (sb != nullptr)) {
        return sa ? 1 : -1;
    }
    if (sa && sb) {
        if (int c = std::string_view(sa->id()).compare(sb->id())) {
            return c;
        }
        if (!(*sa == *sb)) {
            return std::string_view(sa->user()).compare(sb->user()) < 0 ? -1 : 1;
        }
    }
    // Reached only when every earlier key is equal, so the payload decides the tie.
    return Value::compare(a.payload(), b.payload());
}
} // namespace

bool operator==(const Event& a, const Event& b) { return compare_events(a, b) == 0; }
bool operator<(const Event& a, const Event& b) { return compare_events(a, b) < 0; }

} // namespace ZuvoSrv
