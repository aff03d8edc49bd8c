// The schema engine's exception family: every failure of compilation, lookup and validation
// is one of these, carrying a host error code and a finished English message with its path.
#pragma once

#include "host/api/ErrorValue.h"
#include "host/api/Value.h"
#include "host/api/ValueType.h"

#include <cstdint>
#include <exception>
#include <set>
#include <string>

// The family lives in the global namespace: the schema engine's callers catch
// `general_exception` by reference and read `code` and `message` directly.

// Base of the family. The message is "<kind text>" + (" at '<path>': " or ": ") + detail.
class general_exception : public std::exception {
public:
    // A plain schema error: the detail part is the code's name, then " (" + detail + ")"
    // when the detail is not empty.
    general_exception(const std::string& path, ZuvoSrv::ErrorValue code, const std::string& detail = {});
    ~general_exception() override = default;

    const char* what() const noexcept override { return message.c_str(); }

    std::string message;
    ZuvoSrv::ErrorValue code = ZuvoSrv::HMI_E_SCHEMA;
    // The schema keyword whose check failed (validation only; empty elsewhere). The public
    // validation entry points append it to the message as " [keyword]".
    std::string keyword;

protected:
    // For the derived classes: composes kind text, path part and the finished detail.
    general_exception(const char* kindText, const std::string& path, ZuvoSrv::ErrorValue code,
                      const std::string& detail);
};

// The error, tagged with the keyword whose check failed: throw with_keyword(error, "minimum").
template <class E>
E&& with_keyword(E&& error, const char* keyword)
{
    error.keyword = keyword;
    return static_cast<E&&>(error);
}

class syntax_exception : public general_exception {
public:
    syntax_exception(const std::string& path, const std::string& detail);
    syntax_exception(const std::string& path, const char* detail) : syntax_exception(path, std::string(detail)) {}
    // Shows the given code's name; the exception's own code stays 263.
    syntax_exception(const std::string& path, ZuvoSrv::ErrorValue nested);
};

class invalid_parameter_exception : public general_exception {
public:
    invalid_parameter_exception(const std::string& path, const std::string& name, const ZuvoSrv::Value& value);
};

class invalid_type_exception : public general_exception {
public:
    invalid_type_exception(const std::string& path, ZuvoSrv::ValueType expected, ZuvoSrv::ValueType got);
    invalid_type_exception(const std::string& path, const std::string& expected, ZuvoSrv::ValueType got);
    invalid_type_exception(const std::string& path, const std::set<ZuvoSrv::ValueType>& expected,
                           ZuvoSrv::ValueType got);
    // The message's path is path + "::" + keyword (also when path is empty).
    invalid_type_exception(const std::string& path, const std::string& keyword, ZuvoSrv::ValueType expected,
                           ZuvoSrv::ValueType got);
};

class invalid_range_exception : public general_exception {
public:
    // "<value><operator><bound>": the value first.
    invalid_range_exception(const std::string& path, const ZuvoSrv::Value& bound, const std::string& op,
                            const ZuvoSrv::Value& value);
    // "Expected <expected>, got <got>".
    invalid_range_exception(const std::string& path, const ZuvoSrv::Value& expected, const ZuvoSrv::Value& got);
    // The value's text.
    invalid_range_exception(const std::string& path, const ZuvoSrv::Value& value);
    // "Expected <n>, got <m>" in unsigned decimal.
    invalid_range_exception(const std::string& path, std::uint64_t expectedCount, std::uint64_t actualCount);
    // "Expected 'true'".
    explicit invalid_range_exception(const std::string& path);
};

class string_length_exception : public general_exception {
public:
    // "<limit><operator><length>": the limit first.
    string_length_exception(const std::string& path, std::uint32_t limit, const std::string& op, std::uint32_t length);
};

class unique_exception : public general_exception {
public:
    unique_exception(const std::string& path, const ZuvoSrv::Value& value);
};

class format_exception : public general_exception {
public:
    // "<value> is not a <format>-string".
    format_exception(const std::string& path, const std::string& format, const std::string& value);
};

class regex_exception : public general_exception {
public:
    // "'<value>' does not match '<pattern>'".
    regex_exception(const std::string& path, const std::string& pattern, const std::string& value);
    // "<pattern> is no valid regex".
    regex_exception(const std::string& path, const std::string& pattern);
};
