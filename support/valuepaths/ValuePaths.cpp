/*
 * Looks up single children of host values and walks whole symbol paths. child_of serves both
 * constnesses of child_value. value_at_path asks member_value first at each token, so the fields
 * of events, messages and alarms are reached; resolve_path uses child_value alone and keeps the
 * parent and the last name.
 */
#include "support/valuepaths/ValuePaths.h"

#include "support/paths/SymbolPathTokenizer.h"
#include "support/valuepaths/MemberValue.h"

#include <charconv>

namespace ZuvoSrv {

namespace {

// Digits only, and a number that fits size_t; anything else is no index.
bool parse_index(const std::string& key, size_t& index)
{
    // The digit loop rejects signs and any other text, so from_chars can then fail only on
    // overflow: "007" gives 7, and twenty nines give no index.
    if (key.empty()) {
        return false;
    }
    for (char c : key) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    const char* end = key.data() + key.size();
    auto [ptr, ec] = std::from_chars(key.data(), end, index);
    return ec == std::errc() && ptr == end;
}

template <class V>
V* child_of(V* value, const std::string& key)
{
    if (value == nullptr) {
        return nullptr;
    }
    switch (value->type()) {
    case ValueType::Vector: {
        size_t index = 0;
        return parse_index(key, index) ? value->as_vector().get(index) : nullptr;
    }
    case ValueType::Map:
    case ValueType::Struct: return value->find(key);
    default: return nullptr;
    }
}

} // namespace

Value* child_value(Value* value, const std::string& key) { return child_of(value, key); }

const Value* child_value(const Value* value, const std::string& key) { return child_of(value, key); }

Value* child_value_or_add(Value* value, const std::string& key, bool add)
{
    if (!add) {
        return child_value(value, key);
    }
    if (value == nullptr) {
        return nullptr;
    }
    switch (value->type()) {
    // The key is not read: adding "5" to a two-element vector appends element 2.
    case ValueType::Vector: return &value->append(Value());
    case ValueType::Map:
    case ValueType::Struct: return &value->insert(key, Value());
    default: return nullptr;
    }
}

std::optional<Value> value_at_path(const std::string& path, const Value* root)
{
    SymbolPathTokenizer tokens(path.c_str());
    const Value* current = root;
    while (tokens.next()) {
        if (current == nullptr) {
            return std::nullopt;
        }
        ConstMemberValue member = member_value(tokens.token(), *current);
        // An owned field ends the walk at once, and any later tokens are ignored.
        if (member.owned) {
            return std::move(member.owned);
        }
        current = member.reference ? member.reference : child_value(current, tokens.token());
    }
    // An empty path leaves current at root, so a null root gives empty and any other root gives a
    // copy.
    if (current == nullptr) {
        return std::nullopt;
    }
    return *current;
}

ResolvedPath resolve_path(const std::string& path, Value* root)
{
    ResolvedPath resolved;
    resolved.value = root;
    SymbolPathTokenizer tokens(path.c_str());
    // A missing child stops the loop with value null, parent at the last value found and name
    // taken from the failing token.
    while (resolved.value != nullptr && tokens.next()) {
        resolved.parent = resolved.value;
        resolved.value = child_value(resolved.value, tokens.token());
        resolved.name = tokens.is_index() ? std::string() : tokens.token();
    }
    return resolved;
}

} // namespace ZuvoSrv
