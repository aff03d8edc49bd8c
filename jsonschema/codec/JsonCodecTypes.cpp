/*
 * Builds the path texts and results that conversion errors carry, and gives a null-safe member
 * lookup for RapidJSON objects.
 */
#include "jsonschema/codec/JsonCodecTypes.h"

namespace ZuvoSrv {

std::string json_member_path(const std::string& path, std::string_view name)
{
    // An empty parent stays empty, so nothing nested under an unnamed root gets a path. For
    // example, "a" and "b" give "a.b".
    if (path.empty()) {
        return {};
    }
    std::string result;
    result.reserve(path.size() + 1 + name.size());
    result.append(path).append(1, '.').append(name);
    return result;
}

std::string json_index_path(const std::string& path, std::size_t index)
{
    // For example, "a" with index 2 gives "a[2]".
    if (path.empty()) {
        return {};
    }
    return path + "[" + std::to_string(index) + "]";
}

ResultPair json_error_result(ErrorValue code, const std::string& path, std::string_view name)
{
    if (!path.empty()) {
        return ResultPair(code, json_member_path(path, name));
    }
    // With an empty path and the name "x", the text is "x".
    if (!name.empty()) {
        return ResultPair(code, std::string(name));
    }
    return ResultPair(code);
}

ResultPair json_path_error(ErrorValue code, const std::string& path)
{
    return path.empty() ? ResultPair(code) : ResultPair(code, path);
}

const JsonValue& json_member(const JsonValue& object, const char* name)
{
    // The shared null lives for the whole program, so the returned reference stays valid.
    static const JsonValue absent;
    if (!object.IsObject()) {
        return absent;
    }
    auto it = object.FindMember(name);
    return it == object.MemberEnd() ? absent : it->value;
}

} // namespace ZuvoSrv
