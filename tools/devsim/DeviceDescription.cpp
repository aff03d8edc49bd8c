/*
 * Reads a JSON device description with rapidjson into a DeviceDescription (settings, symbols,
 * datatypes, memory blocks and knobs) and builds a simulated device from it. DescriptionReader
 * keeps only the first problem with its place; member reads go on after a problem but cannot
 * overwrite it, and the list loops stop once one is recorded. read_description reads the top-level
 * parts in a fixed order; make_simulated_device then hands the device its settings, knobs,
 * symbols, converted datatypes and finally the memory blocks. The file entry points put the path
 * in front of each message.
 */
#include "tools/devsim/DeviceDescription.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <cctype>
#include <fstream>
#include <limits>
#include <sstream>

namespace ZuvoOxa::devsim {
namespace {

using rapidjson::Value;

// Collects the first problem of a description with the place it was found.
struct DescriptionReader {
    // Empty while no problem has been found; failed() depends on this alone.
    std::string error;

    bool failed() const { return !error.empty(); }

    void problem(const std::string& where, const std::string& what)
    {
        // The first problem wins, so checks that still run after it (such as a size test on an
        // already failed read) cannot hide its place.
        if (error.empty()) {
            error = where + ": " + what;
        }
    }

    // A text of decimal digits or "0x" and hex digits (at most 16 of them), as an unsigned number.
    std::optional<std::uint64_t> number_text(const Value& value, const std::string& where)
    {
        // Callers call this only for string values. Text is taken by length, so it is not cut at
        // an embedded zero.
        const std::string text(value.GetString(), value.GetStringLength());
        int base = 10;
        std::size_t start = 0;
        if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
            base = 16;
            start = 2;
        }
        // An empty text fails here; "0x" alone is too short to count as hex, so it is read as
        // decimal and fails on the "x". The 16-digit limit holds for decimal texts as well.
        if (start == text.size() || text.size() - start > 16) {
            problem(where, "not a number");
            return std::nullopt;
        }
        std::uint64_t result = 0;
        for (std::size_t i = start; i < text.size(); ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            // Letters a to f (either case) give 10 to 15 only in base 16; in base 10 a letter
            // gives -1 and fails.
            const int digit = std::isdigit(c)                  ? c - '0'
                              : base == 16 && std::isxdigit(c) ? std::tolower(c) - 'a' + 10
                                                               : -1;
            // result * base + digit stays within 2^64 - 1 exactly when result <= (max - digit) /
            // base, so the test rejects a digit that would wrap.
            if (digit < 0 ||
                result > (std::numeric_limits<std::uint64_t>::max() - static_cast<std::uint64_t>(digit)) / base) {
                problem(where, "not a number");
                return std::nullopt;
            }
            result = result * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
        }
        return result;
    }

    // A number as a JSON integer (of any size up to 2^64 - 1) or a text "0x..." / decimal,
    // within [0, max].
    std::optional<std::uint64_t> number(const Value& value, const std::string& where, std::uint64_t max)
    {
        std::optional<std::uint64_t> result;
        // IsUint64 holds for non-negative JSON integers up to 2^64 - 1; negative or fractional
        // numbers take the problem branch.
        if (value.IsUint64()) {
            result = value.GetUint64();
        } else if (value.IsString()) {
            result = number_text(value, where);
        } else {
            problem(where, "must be a non-negative integer or a text such as \"0x1A\"");
        }
        // Texts and JSON integers are both checked against max: with max 65535, "0x10000" (65536)
        // gives "must be at most 65535". A failed text already recorded its problem and returns
        // empty.
        if (result && *result > max) {
            problem(where, "must be at most " + std::to_string(max));
            return std::nullopt;
        }
        return result;
    }

    // A signed number: a JSON integer, or a non-negative text as number() reads it.
    std::optional<std::int64_t> signed_number(const Value& value, const std::string& where, std::int64_t min,
                                              std::int64_t max)
    {
        std::optional<std::int64_t> result;
        // Negative values can come only as JSON integers, since number_text reads no sign.
        if (value.IsInt64()) {
            result = value.GetInt64();
        } else if (value.IsString()) {
            const std::optional<std::uint64_t> text = number_text(value, where);
            if (!text) {
                return std::nullopt;
            }
            // Comparing the unsigned text with max before the cast keeps a text above 2^63 - 1
            // from turning into a negative number that might pass the range test.
            if (*text > static_cast<std::uint64_t>(max)) {
                problem(where, "must be at most " + std::to_string(max));
                return std::nullopt;
            }
            result = static_cast<std::int64_t>(*text);
        } else {
            problem(where, "must be an integer or a text such as \"0x1A\"");
            return std::nullopt;
        }
        if (*result < min || *result > max) {
            problem(where, "must be a number from " + std::to_string(min) + " to " + std::to_string(max));
            return std::nullopt;
        }
        return result;
    }

    // An absent key leaves out as it was, so the struct's defaults stay; a bad value records a
    // problem and also leaves out alone. The range is that of T, so an int32 field accepts -1 here
    // and callers test signs themselves.
    template <typename T>
    void number_into(const Value& object, const char* key, const std::string& where, T& out)
    {
        auto member = object.FindMember(key);
        if (member == object.MemberEnd()) {
            return;
        }
        if constexpr (std::is_signed_v<T>) {
            if (auto value = signed_number(member->value, where + "." + key, std::numeric_limits<T>::min(),
                                           std::numeric_limits<T>::max())) {
                out = static_cast<T>(*value);
            }
        } else if (auto value = number(member->value, where + "." + key, std::numeric_limits<T>::max())) {
            out = static_cast<T>(*value);
        }
    }

    // A present key always sets out, even when the number is bad; it then holds T{} and the
    // problem is recorded.
    template <typename T>
    void optional_into(const Value& object, const char* key, const std::string& where, std::optional<T>& out)
    {
        if (object.HasMember(key)) {
            T value{};
            number_into(object, key, where, value);
            out = value;
        }
    }

    // The text is stored before its length is checked, so an over-long text remains in out
    // alongside the problem.
    void text_into(const Value& object, const char* key, const std::string& where, std::string& out,
                   std::size_t max = 0xFFFF)
    {
        auto member = object.FindMember(key);
        if (member == object.MemberEnd()) {
            return;
        }
        if (!member->value.IsString()) {
            problem(where + "." + key, "must be a text");
            return;
        }
        out.assign(member->value.GetString(), member->value.GetStringLength());
        if (out.size() > max) {
            problem(where + "." + key, "longer than " + std::to_string(max) + " bytes");
        }
    }

    // A text member that must be there and not be empty.
    void name_into(const Value& object, const char* key, const std::string& where, std::string& out)
    {
        // A missing key is reported at the object's place, an empty text at the key's place.
        if (!object.HasMember(key)) {
            problem(where, std::string("has no ") + key);
            return;
        }
        text_into(object, key, where, out);
        // Only when no problem is recorded yet, so a wrong type already reported by text_into is
        // not reported again.
        if (!failed() && out.empty()) {
            problem(where + "." + key, "must not be empty");
        }
    }

    void bool_into(const Value& object, const char* key, const std::string& where, bool& out)
    {
        auto member = object.FindMember(key);
        if (member == object.MemberEnd()) {
            return;
        }
        if (!member->value.IsBool()) {
            problem(where + "." + key, "must be true or false");
            return;
        }
        out = member->value.GetBool();
    }

    // Hex digits, two per byte; blanks, "-", "{" and "}" are ignored.
    std::vector<std::uint8_t> hex(const Value& value, const std::string& where)
    {
        // "{01-ab}" gives digits "01ab" and bytes 0x01, 0xAB; any problem returns no bytes.
        std::vector<std::uint8_t> bytes;
        if (!value.IsString()) {
            problem(where, "must be a text of hex digits");
            return bytes;
        }
        std::string digits;
        for (const char* c = value.GetString(); c != value.GetString() + value.GetStringLength(); ++c) {
            if (std::isxdigit(static_cast<unsigned char>(*c))) {
                digits += *c;
            } else if (*c != ' ' && *c != '-' && *c != '{' && *c != '}') {
                problem(where, "must be a text of hex digits");
                return {};
            }
        }
        if (digits.size() % 2 != 0) {
            problem(where, "has an odd number of hex digits");
            return {};
        }
        for (std::size_t i = 0; i < digits.size(); i += 2) {
            // Each pair is two hex digits, so stoul cannot fail here.
            bytes.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
        }
        return bytes;
    }

    // An absent member gives nullptr without a problem; a member of the wrong kind gives nullptr
    // and a problem, and isArray chooses which kind is wanted.
    const Value* object_member(const Value& object, const char* key, const std::string& where, bool isArray)
    {
        auto member = object.FindMember(key);
        if (member == object.MemberEnd()) {
            return nullptr;
        }
        if (isArray ? !member->value.IsArray() : !member->value.IsObject()) {
            problem(where + "." + key, isArray ? "must be an array" : "must be an object");
            return nullptr;
        }
        return &member->value;
    }

    // The "attributes" object of texts, in the order written (each text at most max bytes).
    std::vector<std::pair<std::string, std::string>> attributes(const Value& item, const std::string& where,
                                                                std::size_t max)
    {
        std::vector<std::pair<std::string, std::string>> result;
        const Value* list = object_member(item, "attributes", where, false);
        if (list == nullptr) {
            return result;
        }
        // Pairs keep the order of the JSON object. failed() covers the whole reader, so after any
        // earlier problem no attribute is read.
        for (auto it = list->MemberBegin(); it != list->MemberEnd() && !failed(); ++it) {
            std::string name(it->name.GetString(), it->name.GetStringLength());
            const std::string at = where + ".attributes." + name;
            if (!it->value.IsString()) {
                problem(at, "must be a text");
                break;
            }
            std::string value(it->value.GetString(), it->value.GetStringLength());
            if (name.size() > max || value.size() > max) {
                problem(at, "name and value must each be at most " + std::to_string(max) + " bytes");
                break;
            }
            result.emplace_back(std::move(name), std::move(value));
        }
        return result;
    }

    SymbolAttributes symbol_attributes(const Value& item, const std::string& where)
    {
        SymbolAttributes result;
        // Here each name and value may be up to 65535 bytes, unlike the 255 bytes of a symbol's
        // own attributes.
        for (auto& [name, value] : attributes(item, where, 0xFFFF)) {
            result.add(name, value);
        }
        return result;
    }
};

// For "datatypes[2]", "subItems" and 0 this gives "datatypes[2].subItems[0]".
std::string index_place(const std::string& where, const char* list, rapidjson::SizeType i)
{
    return where + "." + list + "[" + std::to_string(i) + "]";
}

// Each number is limited to the range of its SimSymbol field. The symbol is added even after a
// problem; the caller's loop then stops.
void read_symbol(DescriptionReader& r, const Value& item, const std::string& where, DeviceDescription& out)
{
    if (!item.IsObject()) {
        r.problem(where, "must be an object");
        return;
    }
    SimSymbol symbol;
    r.name_into(item, "name", where, symbol.name);
    r.text_into(item, "type", where, symbol.typeName);
    r.text_into(item, "comment", where, symbol.comment);
    r.number_into(item, "indexGroup", where, symbol.indexGroup);
    r.number_into(item, "indexOffset", where, symbol.indexOffset);
    r.number_into(item, "size", where, symbol.size);
    r.number_into(item, "dataType", where, symbol.dataType);
    r.number_into(item, "flags", where, symbol.flags);
    r.number_into(item, "handleError", where, symbol.handleError);
    r.number_into(item, "entryError", where, symbol.entryError);
    r.optional_into(item, "entryLength", where, symbol.entryLength);
    r.optional_into(item, "nameLength", where, symbol.nameLength);
    r.optional_into(item, "typeLength", where, symbol.typeLength);
    r.optional_into(item, "commentLength", where, symbol.commentLength);
    r.optional_into(item, "attributeCount", where, symbol.attributeCount);
    // Blanks, dashes and braces are allowed, so the usual {8-4-4-4-12} form of 32 hex digits
    // passes; a text that failed hex() has no bytes and so meets the 16-byte test as well.
    if (auto guid = item.FindMember("typeGuid"); guid != item.MemberEnd()) {
        std::vector<std::uint8_t> bytes = r.hex(guid->value, where + ".typeGuid");
        if (bytes.size() != 16) {
            r.problem(where + ".typeGuid", "must have 16 bytes (32 hex digits)");
        } else {
            symbol.typeGuid.emplace();
            std::copy(bytes.begin(), bytes.end(), symbol.typeGuid->begin());
        }
    }
    // The entry carries each attribute text with an 8-bit length.
    symbol.attributes = r.attributes(item, where, 255);
    if (symbol.attributes.size() > 0xFFFF) {
        r.problem(where + ".attributes", "more than 65535 attributes");
    }
    // The value becomes a memory block at the symbol's group and offset; a value shorter than the
    // size fills only the first bytes.
    if (auto value = item.FindMember("value"); value != item.MemberEnd()) {
        std::vector<std::uint8_t> bytes = r.hex(value->value, where + ".value");
        if (bytes.size() > symbol.size) {
            r.problem(where + ".value", "longer than the symbol's size");
        }
        out.memory.push_back({symbol.indexGroup, symbol.indexOffset, std::move(bytes)});
    }
    out.symbols.push_back(std::move(symbol));
}

// Name and type are required here, unlike for symbols, where the type may be absent.
void read_sub_item(DescriptionReader& r, const Value& item, const std::string& where, SubItem& member)
{
    if (!item.IsObject()) {
        r.problem(where, "must be an object");
        return;
    }
    r.name_into(item, "name", where, member.name);
    r.name_into(item, "type", where, member.typeName);
    r.number_into(item, "offset", where, member.offset);
    r.number_into(item, "size", where, member.size);
    if (member.offset < 0) {
        r.problem(where + ".offset", "must not be negative");
    }
    if (member.size < 0) {
        r.problem(where + ".size", "must not be negative");
    }
    member.attributes = r.symbol_attributes(item, where);
}

// A non-object parameter ends the method's reading; the caller still adds the method and its loop
// stops on the recorded problem.
void read_method(DescriptionReader& r, const Value& item, const std::string& where, MethodInfo& method)
{
    if (!item.IsObject()) {
        r.problem(where, "must be an object");
        return;
    }
    r.name_into(item, "name", where, method.name);
    r.text_into(item, "returnType", where, method.returnType);
    if (const Value* parameters = r.object_member(item, "parameters", where, true)) {
        for (rapidjson::SizeType i = 0; i < parameters->Size() && !r.failed(); ++i) {
            const Value& p = (*parameters)[i];
            const std::string at = index_place(where, "parameters", i);
            if (!p.IsObject()) {
                r.problem(at, "must be an object");
                return;
            }
            MethodParameter parameter;
            r.name_into(p, "name", at, parameter.name);
            r.name_into(p, "type", at, parameter.typeText);
            r.number_into(p, "flags", at, parameter.flags);
            // Values above 3 are refused; an absent flags member keeps the parameter's default.
            if (parameter.flags > 3) {
                r.problem(at + ".flags", "must be 1 (input), 2 (output) or 3 (in-out)");
            }
            method.parameters.push_back(std::move(parameter));
        }
    }
}

void read_property(DescriptionReader& r, const Value& item, const std::string& where, PropertyInfo& property)
{
    if (!item.IsObject()) {
        r.problem(where, "must be an object");
        return;
    }
    r.name_into(item, "name", where, property.name);
    r.name_into(item, "type", where, property.typeText);
    // Absent getter or setter keep PropertyInfo's defaults.
    r.bool_into(item, "getter", where, property.hasGetter);
    r.bool_into(item, "setter", where, property.hasSetter);
    property.attributes = r.symbol_attributes(item, where);
}

// One datatype in the form of the symbol library's records.
void read_datatype(DescriptionReader& r, const Value& item, const std::string& where, DeviceDescription& out)
{
    if (!item.IsObject()) {
        r.problem(where, "must be an object");
        return;
    }
    DatatypeEntry entry;
    r.name_into(item, "name", where, entry.name);
    // typeText defaults to the name, so an entry without its own type text is never made an alias
    // by simulated_datatype.
    entry.typeText = entry.name;
    r.text_into(item, "typeText", where, entry.typeText);
    // Read signed so a negative size can be reported before it is stored unsigned; 2147483648
    // fails as above the int32 range.
    std::int32_t size = 0;
    r.number_into(item, "size", where, size);
    if (size < 0) {
        r.problem(where + ".size", "must not be negative");
    }
    entry.size = static_cast<std::uint32_t>(size);
    // Read as 16 bits, then limited to 256.
    std::uint16_t kind = 0;
    r.number_into(item, "kind", where, kind);
    if (kind > 256) {
        r.problem(where + ".kind", "must be a host value type number (at most 256)");
    }
    entry.kind = static_cast<OxaValueKind>(kind);
    r.number_into(item, "id", where, entry.id);
    r.number_into(item, "entryFlags", where, entry.entryFlags);
    entry.attributes = r.symbol_attributes(item, where);
    if (const Value* list = r.object_member(item, "subItems", where, true)) {
        for (rapidjson::SizeType i = 0; i < list->Size() && !r.failed(); ++i) {
            SubItem member;
            read_sub_item(r, (*list)[i], index_place(where, "subItems", i), member);
            entry.subItems.push_back(std::move(member));
        }
    }
    if (const Value* list = r.object_member(item, "methods", where, true)) {
        for (rapidjson::SizeType i = 0; i < list->Size() && !r.failed(); ++i) {
            MethodInfo method;
            read_method(r, (*list)[i], index_place(where, "methods", i), method);
            entry.methods.push_back(std::move(method));
        }
    }
    if (const Value* list = r.object_member(item, "properties", where, true)) {
        for (rapidjson::SizeType i = 0; i < list->Size() && !r.failed(); ++i) {
            PropertyInfo property;
            read_property(r, (*list)[i], index_place(where, "properties", i), property);
            entry.properties.push_back(std::move(property));
        }
    }
    if (const Value* list = r.object_member(item, "enumValues", where, true)) {
        for (rapidjson::SizeType i = 0; i < list->Size() && !r.failed(); ++i) {
            const Value& v = (*list)[i];
            const std::string at = index_place(where, "enumValues", i);
            // This return, like the one for dimensions, leaves read_datatype before the entry is
            // added; the recorded problem fails the whole read anyway.
            if (!v.IsObject() || !v.HasMember("value")) {
                r.problem(at, "needs a name and an integer value");
                return;
            }
            EnumValue value;
            r.name_into(v, "name", at, value.name);
            r.number_into(v, "value", at, value.value);
            entry.enumValues.push_back(std::move(value));
        }
    }
    if (const Value* dimensions = r.object_member(item, "dimensions", where, true)) {
        for (rapidjson::SizeType i = 0; i < dimensions->Size(); ++i) {
            const Value& d = (*dimensions)[i];
            // Each dimension is [lower bound, element count], for example [1, 10] for indices 1 to
            // 10; the bound must fit a signed and the count an unsigned 32-bit JSON integer.
            if (!d.IsArray() || d.Size() != 2 || !d[0].IsInt() || !d[1].IsUint()) {
                r.problem(index_place(where, "dimensions", i), "must be [lower bound, element count]");
                return;
            }
            entry.array.dimensions.push_back({d[0].GetInt(), d[1].GetUint()});
        }
    }
    r.text_into(item, "baseType", where, entry.array.baseType);
    // Runs only after all dimensions and the base type are read.
    entry.array.compute_element_count();
    out.datatypes.push_back(std::move(entry));
}

// Absent knobs keep the defaults already in out.knobs.
void read_knobs(DescriptionReader& r, const Value& knobs, DeviceDescription& out)
{
    const std::string where = "knobs";
    r.bool_into(knobs, "sumSupported", where, out.knobs.sumSupported);
    r.bool_into(knobs, "readWriteByHandleSupported", where, out.knobs.readWriteByHandleSupported);
    r.number_into(knobs, "maxSumCount", where, out.knobs.maxSumCount);
    r.number_into(knobs, "maxSumReadLength", where, out.knobs.maxSumReadLength);
    r.optional_into(knobs, "sumAnswerLimit", where, out.knobs.sumAnswerLimit);
    r.number_into(knobs, "sumReturnedLengthExtra", where, out.knobs.sumReturnedLengthExtra);
    if (const Value* failures = r.object_member(knobs, "failures", where, true)) {
        for (rapidjson::SizeType i = 0; i < failures->Size(); ++i) {
            const Value& item = (*failures)[i];
            const std::string at = where + ".failures[" + std::to_string(i) + "]";
            if (!item.IsObject() || !item.HasMember("code")) {
                r.problem(at, "must be an object with a code");
                return;
            }
            SimFailure failure;
            r.number_into(item, "indexGroup", at, failure.indexGroup);
            r.optional_into(item, "indexOffset", at, failure.indexOffset);
            r.number_into(item, "code", at, failure.code);
            // An absent times keeps SimFailure's default; the problem text gives a negative count
            // the meaning "for ever".
            if (auto times = item.FindMember("times"); times != item.MemberEnd()) {
                if (!times->value.IsInt()) {
                    r.problem(at + ".times", "must be an integer (negative: for ever)");
                } else {
                    failure.times = times->value.GetInt();
                }
            }
            out.knobs.failures.push_back(failure);
        }
    }
}

// Symbols are read before the "memory" list, so their value blocks come first in out.memory;
// make_simulated_device writes blocks in that order, and an explicit block overlapping a symbol's
// value overwrites it.
bool read_description(DescriptionReader& r, const Value& root, DeviceDescription& out)
{
    if (!root.IsObject()) {
        r.problem("description", "must be a JSON object");
        return false;
    }
    const std::string where = "description";
    if (root.HasMember("name")) {
        // The name is kept both in the settings and in out.name, so a reader can tell a given name
        // from none (ProjectFile keeps its default when out.name is empty).
        r.text_into(root, "name", where, out.settings.name, kOxaMaxDeviceNameLength);
        out.name = out.settings.name;
    }
    r.number_into(root, "runtimePort", where, out.settings.runtimePort);
    r.number_into(root, "state", where, out.settings.state);
    r.number_into(root, "deviceState", where, out.settings.deviceState);
    if (const Value* version = r.object_member(root, "version", where, false)) {
        r.number_into(*version, "version", where + ".version", out.settings.version);
        r.number_into(*version, "revision", where + ".version", out.settings.revision);
        r.number_into(*version, "build", where + ".version", out.settings.build);
    }
    if (auto upload = root.FindMember("upload"); upload != root.MemberEnd()) {
        out.settings.uploadData = r.hex(upload->value, where + ".upload");
    }
    if (const Value* symbols = r.object_member(root, "symbols", where, true)) {
        for (rapidjson::SizeType i = 0; i < symbols->Size() && !r.failed(); ++i) {
            read_symbol(r, (*symbols)[i], "symbols[" + std::to_string(i) + "]", out);
        }
    }
    if (const Value* datatypes = r.object_member(root, "datatypes", where, true)) {
        for (rapidjson::SizeType i = 0; i < datatypes->Size() && !r.failed(); ++i) {
            read_datatype(r, (*datatypes)[i], "datatypes[" + std::to_string(i) + "]", out);
        }
    }
    if (const Value* memory = r.object_member(root, "memory", where, true)) {
        for (rapidjson::SizeType i = 0; i < memory->Size() && !r.failed(); ++i) {
            const Value& item = (*memory)[i];
            const std::string at = "memory[" + std::to_string(i) + "]";
            // Unlike the knobs' failure list, a bad block ends only this loop; the knobs are still
            // read, though their problems no longer count.
            if (!item.IsObject() || !item.HasMember("bytes")) {
                r.problem(at, "must be an object with bytes");
                break;
            }
            // Bytes are read first; group and offset default to 0 when absent.
            DescribedMemory block{0, 0, r.hex(item["bytes"], at + ".bytes")};
            r.number_into(item, "indexGroup", at, block.indexGroup);
            r.number_into(item, "indexOffset", at, block.indexOffset);
            out.memory.push_back(std::move(block));
        }
    }
    if (const Value* knobs = r.object_member(root, "knobs", where, false)) {
        read_knobs(r, *knobs, out);
    }
    return !r.failed();
}

// What the simulated device needs of a datatype to serve members and elements of its symbols.
SimDatatype simulated_datatype(const DatatypeEntry& entry)
{
    SimDatatype datatype;
    datatype.name = entry.name;
    datatype.size = entry.size;
    datatype.dataType = entry.id;
    datatype.elementType = entry.array.baseType;
    for (const SubItem& item : entry.subItems) {
        // Negative offsets and sizes were refused while reading, so the casts keep the values of a
        // read that succeeded.
        datatype.members.push_back(
            {item.name, item.typeName, static_cast<std::uint32_t>(item.offset), static_cast<std::uint32_t>(item.size)});
    }
    for (const ArrayDimension& d : entry.array.dimensions) {
        datatype.dimensions.emplace_back(d.lowerBound, static_cast<std::uint32_t>(d.elementCount));
    }
    // A type text naming another datatype makes an alias, unless the entry is a pointer or
    // reference, whose parts the device does not serve by name.
    if (entry.typeText != entry.name && !entry.typeText.empty() && entry.subItems.empty() &&
        entry.array.dimensions.empty() && !(entry.entryFlags & (EntryFlag::Reference | EntryFlag::Pointer))) {
        // An entry named "T_Speed" with type text "LREAL" and no members or dimensions becomes an
        // alias of "LREAL".
        datatype.aliasOf = entry.typeText;
    }
    return datatype;
}

} // namespace

// out is reset first, so nothing of an earlier use remains; after a problem it holds what was read
// up to it. Syntax errors give the offset and rapidjson's English text.
bool read_device_description(const std::string& jsonText, DeviceDescription& out, std::string& error)
{
    rapidjson::Document document;
    document.Parse(jsonText.data(), jsonText.size());
    if (document.HasParseError()) {
        error = "description: not valid JSON at offset " + std::to_string(document.GetErrorOffset()) + ": " +
                rapidjson::GetParseError_En(document.GetParseError());
        return false;
    }
    DescriptionReader reader;
    out = DeviceDescription();
    if (!read_description(reader, document, out)) {
        error = reader.error;
        return false;
    }
    error.clear();
    return true;
}

// The whole file is read in binary mode; an open failure already names the path, while description
// problems get the path put in front.
bool read_device_description_file(const std::string& path, DeviceDescription& out, std::string& error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot open the description " + path;
        return false;
    }
    std::ostringstream text;
    text << file.rdbuf();
    if (!read_device_description(text.str(), out, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

// Settings and knobs come before symbols and datatypes, and memory last, so the blocks are written
// to a device that already has its symbols; the first block that does not fit stops the build with
// no device.
std::shared_ptr<SimulatedDevice> make_simulated_device(const DeviceDescription& description, std::string& error)
{
    auto device = std::make_shared<SimulatedDevice>();
    device->set_settings(description.settings);
    device->set_knobs(description.knobs);
    for (const SimSymbol& symbol : description.symbols) {
        device->add_symbol(symbol);
    }
    for (const DatatypeEntry& entry : description.datatypes) {
        device->add_datatype(simulated_datatype(entry));
    }
    for (const DescribedMemory& block : description.memory) {
        if (!device->write_memory(block.indexGroup, block.indexOffset, block.bytes)) {
            error = "memory: the block at group " + std::to_string(block.indexGroup) + ", offset " +
                    std::to_string(block.indexOffset) + " does not fit the device's memory";
            return nullptr;
        }
    }
    error.clear();
    return device;
}

// No file name is known here, so messages carry only the place within the description.
std::shared_ptr<SimulatedDevice> simulated_device_from_json(const std::string& jsonText, std::string& error)
{
    DeviceDescription description;
    if (!read_device_description(jsonText, description, error)) {
        return nullptr;
    }
    return make_simulated_device(description, error);
}

std::shared_ptr<SimulatedDevice> simulated_device_from_file(const std::string& path, std::string& error)
{
    DeviceDescription description;
    if (!read_device_description_file(path, description, error)) {
        return nullptr;
    }
    auto device = make_simulated_device(description, error);
    if (!device) {
        // Only the device-building message needs the path here; read_device_description_file
        // already put it in front of its own.
        error = path + ": " + error;
    }
    return device;
}

} // namespace ZuvoOxa::devsim
