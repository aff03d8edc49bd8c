// Message: a log message or notice with name, domain, positional parameters, severity and time.
#pragma once

#include "host/api/Localizable.h"

namespace ZuvoSrv {

// Adds only a constructor and the comparison operators to LocalizableBase.
class Message : public LocalizableBase {
public:
    Message() = default;
    // A null name or domain becomes an empty text through the setters, so leaving out the domain
    // gives "".
    Message(Severity severity, const char* name, const char* domain = nullptr)
    {
        set_severity(severity);
        set_name(name);
        set_domain(domain);
    }

    friend bool operator==(const Message& a, const Message& b) { return a.equal_base(b); }
    friend bool operator!=(const Message& a, const Message& b) { return !(a == b); }
    friend bool operator<(const Message& a, const Message& b) { return a.less_base(b); }
    // The four derived operators are built only from < (and != from ==), so they always agree with
    // less_base.
    friend bool operator<=(const Message& a, const Message& b) { return !(b < a); }
    friend bool operator>(const Message& a, const Message& b) { return b < a; }
    friend bool operator>=(const Message& a, const Message& b) { return !(a < b); }
};

} // namespace ZuvoSrv
