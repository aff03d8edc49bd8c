// IObject and ILocalizable: the host's base interfaces of objects with a localisable text
// (messages and alarms), and LocalizableBase, their common implementation.
#pragma once

#include "host/api/Enums.h"
#include "host/api/Time.h"
#include "host/api/Value.h"

#include <cstddef>
#include <string>

namespace ZuvoSrv {

// Root of the host's heap objects. Objects of IObject (and of ILocalizable) are freed through
// the host's own operator delete.
class IObject {
public:
    IObject() = default;
    IObject(const IObject&) = default;
    IObject(IObject&&) = default;
    IObject& operator=(const IObject&) { return *this; }
    IObject& operator=(IObject&&) { return *this; }
    virtual ~IObject() = default;

    static void* operator new(size_t size);
    static void operator delete(void* p) noexcept;
    static void* operator new[](size_t size);
    static void operator delete[](void* p) noexcept;
};

// An object whose text the host can localise: a name (the text's key), a domain, positional
// parameters (a Map value) and a severity.
class ILocalizable : public IObject {
public:
    ILocalizable() = default;
    ILocalizable(const ILocalizable&) = default;
    ILocalizable(ILocalizable&&) = default;
    ILocalizable& operator=(const ILocalizable&) { return *this; }
    ILocalizable& operator=(ILocalizable&&) { return *this; }
    ~ILocalizable() override = default;

    virtual const char* name() const = 0;
    virtual void set_name(const char* name) = 0;
    virtual const char* domain() const = 0;
    virtual Value& parameters() = 0;
    virtual const Value& parameters() const = 0;
    virtual Severity severity() const = 0;
};

// The fields that messages and alarms share. Texts are never null.
class LocalizableBase : public ILocalizable {
public:
    LocalizableBase() = default;
    LocalizableBase(const LocalizableBase&) = default;
    LocalizableBase(LocalizableBase&&) noexcept = default;
    LocalizableBase& operator=(const LocalizableBase&) = default;
    LocalizableBase& operator=(LocalizableBase&&) noexcept = default;
    ~LocalizableBase() override = default;

    const char* name() const override { return name_.c_str(); }
    void set_name(const char* name) override { name_ = name ? name : ""; }
    const char* domain() const override { return domain_.c_str(); }
    void set_domain(const char* domain) { domain_ = domain ? domain : ""; }
    Value& parameters() override { return parameters_; }
    const Value& parameters() const override { return parameters_; }
    void set_parameters(Value parameters) { parameters_ = std::move(parameters); }
    Severity severity() const override { return severity_; }
    void set_severity(Severity severity) { severity_ = severity; }
    Timestamp time_raised() const { return timeRaised_; }
    void set_time_raised(Timestamp t) { timeRaised_ = t; }

    // Set when it has a name.
    bool isset() const { return !name_.empty(); }

protected:
    // Field-wise comparison in the order name, domain, severity, time raised, parameters.
    bool equal_base(const LocalizableBase& other) const;
    bool less_base(const LocalizableBase& other) const;

private:
    std::string name_;
    std::string domain_;
    Value parameters_{ValueType::Map};
    Severity severity_ = Severity::Info;
    Timestamp timeRaised_;
};

} // namespace ZuvoSrv
