/*
 * Defines IObject's allocation operators and the comparisons that messages and alarms share.
 * compare_base gives a three-way result over the common fields, and compare_alarm extends it with
 * the alarm-only fields. LocalizableBase's equal_base and less_base, and Alarm's == and <, all
 * reduce to these two functions.
 */
#include "host/api/Alarm.h"
#include "host/api/Localizable.h"
#include "host/api/Message.h"

#include <new>
#include <tuple>

namespace ZuvoSrv {

// Each class-specific operator forwards to the matching global one, so IObject objects are
// allocated and freed by the pair defined here.
void* IObject::operator new(size_t size) { return ::operator new(size); }
void IObject::operator delete(void* p) noexcept { ::operator delete(p); }
void* IObject::operator new[](size_t size) { return ::operator new[](size); }
void IObject::operator delete[](void* p) noexcept { ::operator delete[](p); }

namespace {
int compare_base(const LocalizableBase& a, const LocalizableBase& b)
{
    // string_view::compare may return any negative or positive number, not only -1 or 1. Every
    // caller tests only the sign or zero.
    if (int c = std::string_view(a.name()).compare(b.name())) {
        return c;
    }
    if (int c = std::string_view(a.domain()).compare(b.domain())) {
        return c;
    }
    if (a.severity() != b.severity()) {
        return a.severity() < b.severity() ? -1 : 1;
    }
    if (a.time_raised() != b.time_raised()) {
        return a.time_raised() < b.time_raised() ? -1 : 1;
    }
    // The parameters come last, and Value::compare decides between them.
    return Value::compare(a.parameters(), b.parameters());
}

int compare_alarm(const Alarm& a, const Alarm& b)
{
    if (int c = compare_base(a, b)) {
        return c;
    }
    // Tuple comparison is lexicographic. For example, two alarms with equal base fields and equal
    // ids are ordered by time_cleared, then by the later fields.
    auto key = [](const Alarm& x) {
        return std::make_tuple(x.id(), x.time_cleared(), x.time_confirmed(), x.alarm_state(), x.confirmation_state());
    };
    auto ka = key(a), kb = key(b);
    return ka < kb ? -1 : (kb < ka ? 1 : 0);
}
} // namespace

bool LocalizableBase::equal_base(const LocalizableBase& other) const { return compare_base(*this, other) == 0; }
bool LocalizableBase::less_base(const LocalizableBase& other) const { return compare_base(*this, other) < 0; }

bool operator==(const Alarm& a, const Alarm& b) { return compare_alarm(a, b) == 0; }
bool operator<(const Alarm& a, const Alarm& b) { return compare_alarm(a, b) < 0; }

} // namespace ZuvoSrv
