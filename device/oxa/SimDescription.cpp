// Reads a simulated device from its JSON description (format: docs/device-description.md).
#include "device/oxa/SimulatedDevice.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <cctype>
#include <fstream>
#include <limits>
#include <sstream>

namespace ZuvoOxa {
namespace {

using rapidjson::Value;

// Collects the first problem of a description with the place it was found.
struct DescriptionReader {
    // Holds only the first problem, so the message points at the earliest problem in reading
    // order.
    std::string error;

    bool failed() const { return !error.empty(); }

    // Callers keep reading after a problem, so later texts are dropped here and the first one
    // stays.
    void problem(const std::string& where, const std::string& what)
    {
        if (error.empty()) {
            error = where + ": " + what;
        }
    }

    // A number as a JSON integer or a text "0x..." / decimal, within [0, max].
    std::optional<uint64_t> number(const Value& value, const std::string& where, uint64_t max)
    {
        // Accepts only a JSON unsigned integer or a text; negative and fractional JSON numbers
        // fall to the error branch.
        uint64_t result = 0;
        if (value.IsUint64()) {
            result = value.GetUint64();
        } else if (value.IsString()) {
            std::string text(value.GetString(), value.GetStringLength());
            int base = 10;
            size_t start = 0;
            // Only a text longer than two characters can be hexadecimal: "0x1A" gives base 16 and
            // digits "1A", while "0x" alone stays decimal and fails on the x.
            if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
                base = 16;
                start = 2;
            }
            // An empty digit run is refused, and so is one over 16 digits, which also limits a
            // decimal text to 16 digits.
            if (start == text.size() || text.size() - start > 16) {
                problem(where, "not a number");
                return std::nullopt;
            }
            for (size_t i = start; i < text.size(); ++i) {
                // A letter counts as a digit only in base 16; anything else, such as a sign or a
                // blank, gives -1.
                int digit = std::isdigit(static_cast<unsigned char>(text[i])) ? text[i] - '0'
                            : base == 16 && std::isxdigit(static_cast<unsigned char>(text[i]))
                                ? std::tolower(static_cast<unsigned char>(text[i])) - 'a' + 10
                                : -1;
                // The bound is checked before multiplying, so result * base + digit never wraps;
                // "0x1A" goes 0*16+1 = 1, then 1*16+10 = 26.
                if (digit < 0 || result > (std::numeric_limits<uint64_t>::max() - digit) / base) {
                    problem(where, "not a number");
                    return std::nullopt;
                }
                result = result * base + digit;
            }
        } else {
            problem(where, "must be a non-negative integer or a text such as \"0x1A\"");
            return std::nullopt;
        }
        // max comes from the destination type in number_into, so a uint16 field rejects 65536.
        if (result > max) {
            problem(where, "must be at most " + std::to_string(max));
            return std::nullopt;
        }
        return result;
    }

    template <typename T>
    void number_into(const Value& object, const char* key, const std::string& where, T& out)
    {
        auto member = object.FindMember(key);
        if (member == object.MemberEnd()) {
            return;
        }
        // An out-of-range or unreadable value is reported and out keeps its value; an absent key
        // leaves out untouched, so defaults come from the record being filled.
        if (auto value = number(member->value, where + "." + key, std::numeric_limits<T>::max())) {
            out = static_cast<T>(*value);
        }
    }

    template <typename T>
    void optional_into(const Value& object, const char* key, const std::string& where, std::optional<T>& out)
    {
        // The key's presence alone sets the optional; a bad number stores 0, but the recorded
        // problem fails the whole load.
        if (object.HasMember(key)) {
            T value{};
            number_into(object, key, where, value);
            out = value;
        }
    }

    void text_into(const Value& object, const char* key, const std::string& where, std::string& out, size_t max)
    {
        auto member = object.FindMember(key);
        if (member == object.MemberEnd()) {
            return;
        }
        if (!member->value.IsString()) {
            problem(where + "." + key, "must be a text");
            return;
        }
        // The text is stored before its length is checked; the recorded problem fails the load, so
        // an overlong value is never used.
        out.assign(member->value.GetString(), member->value.GetStringLength());
        if (out.size() > max) {
            problem(where + "." + key, "longer than " + std::to_string(max) + " bytes");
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
    std::vector<uint8_t> hex(const Value& value, const std::string& where)
    {
        std::vector<uint8_t> bytes;
        if (!value.IsString()) {
            problem(where, "must be a text of hex digits");
            return bytes;
        }
        // Digits are collected first so separators may sit anywhere, as in a GUID with braces and
        // dashes; "{01-02}" yields the bytes 01 02.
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
        for (size_t i = 0; i < digits.size(); i += 2) {
            // Each pair is two checked hex digits, so the conversion succeeds and fits a byte.
            bytes.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
        }
        return bytes;
    }

    // Returns null both when the key is absent and when its value has the wrong shape; only the
    // second records a problem.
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
};

// Everything is gathered here and applied to a device only after the whole description has been
// read without a problem.
struct Loaded {
    SimDeviceSettings settings;
    SimKnobs knobs;
    std::vector<SimSymbol> symbols;
    std::vector<SimDatatype> datatypes;
    // Bytes to place at a group and offset of the device's memory, from a symbol's value or from
    // the memory array.
    struct Block {
        uint32_t group;
        uint32_t offset;
        std::vector<uint8_t> bytes;
    };
    std::vector<Block> memory;
};

void read_symbol(DescriptionReader& r, const Value& item, const std::string& where, Loaded& loaded)
{
    if (!item.IsObject()) {
        r.problem(where, "must be an object");
        return;
    }
    SimSymbol symbol;
    // name is required; type and comment are optional texts.
    if (!item.HasMember("name")) {
        r.problem(where, "has no name");
        return;
    }
    r.text_into(item, "name", where, symbol.name, 0xFFFF);
    r.text_into(item, "type", where, symbol.typeName, 0xFFFF);
    r.text_into(item, "comment", where, symbol.comment, 0xFFFF);
    if (symbol.name.empty()) {
        r.problem(where + ".name", "must not be empty");
    }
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
    if (auto guid = item.FindMember("typeGuid"); guid != item.MemberEnd()) {
        std::vector<uint8_t> bytes = r.hex(guid->value, where + ".typeGuid");
        // A hex problem also leaves the bytes empty and lands here, but its own message, recorded
        // first, is the one kept.
        if (bytes.size() != 16) {
            r.problem(where + ".typeGuid", "must have 16 bytes (32 hex digits)");
        } else {
            symbol.typeGuid.emplace();
            std::copy(bytes.begin(), bytes.end(), symbol.typeGuid->begin());
        }
    }
    if (const Value* attributes = r.object_member(item, "attributes", where, false)) {
        for (auto it = attributes->MemberBegin(); it != attributes->MemberEnd(); ++it) {
            std::string name(it->name.GetString(), it->name.GetStringLength());
            std::string at = where + ".attributes." + name;
            // An attribute problem ends this symbol at once, so neither the symbol nor its value
            // is queued.
            if (!it->value.IsString()) {
                r.problem(at, "must be a text");
                return;
            }
            std::string value(it->value.GetString(), it->value.GetStringLength());
            if (name.size() > 255 || value.size() > 255) {
                r.problem(at, "name and value must each be at most 255 bytes");
                return;
            }
            symbol.attributes.emplace_back(std::move(name), std::move(value));
        }
        // Checked after the loop, so the count is compared with 65535 once every attribute has
        // been read.
        if (symbol.attributes.size() > 0xFFFF) {
            r.problem(where + ".attributes", "more than 65535 attributes");
        }
    }
    if (auto value = item.FindMember("value"); value != item.MemberEnd()) {
        std::vector<uint8_t> bytes = r.hex(value->value, where + ".value");
        // A value longer than size is reported but still queued; the problem fails the load before
        // any memory is written.
        if (bytes.size() > symbol.size) {
            r.problem(where + ".value", "longer than the symbol's size");
        }
        // The value goes to the symbol's group and offset as read above.
        loaded.memory.push_back({symbol.indexGroup, symbol.indexOffset, std::move(bytes)});
    }
    loaded.symbols.push_back(std::move(symbol));
}

// The parts of a datatype the device needs to find members and elements of its symbols; the
// rest of the entry (kinds, methods, attributes) is for the library's user and not read here.
void read_datatype(DescriptionReader& r, const Value& item, const std::string& where, Loaded& loaded)
{
    if (!item.IsObject() || !item.HasMember("name")) {
        r.problem(where, "must be an object with a name");
        return;
    }
    SimDatatype datatype;
    r.text_into(item, "name", where, datatype.name, 0xFFFF);
    r.number_into(item, "size", where, datatype.size);
    r.number_into(item, "id", where, datatype.dataType);
    r.text_into(item, "baseType", where, datatype.elementType, 0xFFFF);
    // A type text naming another datatype makes an alias, unless the entry is a pointer or
    // reference (entry flags 0x2, 0x4), whose parts the device does not serve by name.
    std::string typeText;
    uint32_t entryFlags = 0;
    r.text_into(item, "typeText", where, typeText, 0xFFFF);
    r.number_into(item, "entryFlags", where, entryFlags);
    // Example: {"name":"Speed","typeText":"UINT"} becomes an alias of UINT, while the same entry
    // with entryFlags 2 or with subItems stays a plain datatype.
    if (!typeText.empty() && typeText != datatype.name && datatype.dimensions.empty() && !(entryFlags & 0x6) &&
        !item.HasMember("subItems") && !item.HasMember("dimensions")) {
        datatype.aliasOf = typeText;
    }
    if (const Value* members = r.object_member(item, "subItems", where, true)) {
        // Stops at the first problem, so no further members are read once one has been reported.
        for (rapidjson::SizeType i = 0; i < members->Size() && !r.failed(); ++i) {
            const Value& m = (*members)[i];
            const std::string at = where + ".subItems[" + std::to_string(i) + "]";
            if (!m.IsObject() || !m.HasMember("name")) {
                r.problem(at, "must be an object with a name");
                return;
            }
            SimMember member;
            r.text_into(m, "name", at, member.name, 0xFFFF);
            r.text_into(m, "type", at, member.typeName, 0xFFFF);
            r.number_into(m, "offset", at, member.offset);
            r.number_into(m, "size", at, member.size);
            datatype.members.push_back(std::move(member));
        }
    }
    if (const Value* dimensions = r.object_member(item, "dimensions", where, true)) {
        for (rapidjson::SizeType i = 0; i < dimensions->Size(); ++i) {
            const Value& d = (*dimensions)[i];
            // The lower bound may be negative but the count must be a positive unsigned JSON
            // integer, as in [0, 10] or [-5, 11].
            if (!d.IsArray() || d.Size() != 2 || !d[0].IsInt() || !d[1].IsUint() || d[1].GetUint() == 0) {
                r.problem(where + ".dimensions[" + std::to_string(i) + "]",
                          "must be [lower bound, element count] with a positive count");
                return;
            }
            // Dimensions are read after the alias decision, which already excludes any entry with
            // a dimensions key.
            datatype.dimensions.emplace_back(d[0].GetInt(), d[1].GetUint());
        }
    }
    loaded.datatypes.push_back(std::move(datatype));
}

void read_knobs(DescriptionReader& r, const Value& knobs, Loaded& loaded)
{
    const std::string where = "knobs";
    r.bool_into(knobs, "sumSupported", where, loaded.knobs.sumSupported);
    r.bool_into(knobs, "readWriteByHandleSupported", where, loaded.knobs.readWriteByHandleSupported);
    r.number_into(knobs, "maxSumCount", where, loaded.knobs.maxSumCount);
    r.number_into(knobs, "maxSumReadLength", where, loaded.knobs.maxSumReadLength);
    r.optional_into(knobs, "sumAnswerLimit", where, loaded.knobs.sumAnswerLimit);
    r.number_into(knobs, "sumReturnedLengthExtra", where, loaded.knobs.sumReturnedLengthExtra);
    // Each failure names a group, an optional offset, a code and a times value, where a negative
    // times means for ever.
    if (const Value* failures = r.object_member(knobs, "failures", where, true)) {
        for (rapidjson::SizeType i = 0; i < failures->Size(); ++i) {
            const Value& item = (*failures)[i];
            std::string at = where + ".failures[" + std::to_string(i) + "]";
            // code is required; group, offset and times keep the SimFailure defaults when missing.
            if (!item.IsObject() || !item.HasMember("code")) {
                r.problem(at, "must be an object with a code");
                return;
            }
            SimFailure failure;
            r.number_into(item, "indexGroup", at, failure.indexGroup);
            r.optional_into(item, "indexOffset", at, failure.indexOffset);
            r.number_into(item, "code", at, failure.code);
            if (auto times = item.FindMember("times"); times != item.MemberEnd()) {
                // times must be a JSON integer; a text such as "3" is rejected, unlike the other
                // numbers here.
                if (!times->value.IsInt()) {
                    r.problem(at + ".times", "must be an integer (negative: for ever)");
                } else {
                    failure.times = times->value.GetInt();
                }
            }
            loaded.knobs.failures.push_back(failure);
        }
    }
}

bool read_description(DescriptionReader& r, const Value& root, Loaded& loaded)
{
    // Anything but an object records a problem without reading further.
    if (!root.IsObject()) {
        r.problem("description", "must be a JSON object");
        return false;
    }
    const std::string where = "description";
    // The device name is bounded by kOxaMaxDeviceNameLength, not the 0xFFFF limit used for symbol
    // texts.
    r.text_into(root, "name", where, loaded.settings.name, kOxaMaxDeviceNameLength);
    r.number_into(root, "runtimePort", where, loaded.settings.runtimePort);
    r.number_into(root, "state", where, loaded.settings.state);
    r.number_into(root, "deviceState", where, loaded.settings.deviceState);
    if (const Value* version = r.object_member(root, "version", where, false)) {
        r.number_into(*version, "version", where + ".version", loaded.settings.version);
        r.number_into(*version, "revision", where + ".version", loaded.settings.revision);
        r.number_into(*version, "build", where + ".version", loaded.settings.build);
    }
    if (auto upload = root.FindMember("upload"); upload != root.MemberEnd()) {
        // The upload key replaces uploadData even when its text is empty; a hex problem leaves it
        // empty and fails the load.
        loaded.settings.uploadData = r.hex(upload->value, where + ".upload");
    }
    if (const Value* symbols = r.object_member(root, "symbols", where, true)) {
        for (rapidjson::SizeType i = 0; i < symbols->Size() && !r.failed(); ++i) {
            read_symbol(r, (*symbols)[i], "symbols[" + std::to_string(i) + "]", loaded);
        }
    }
    if (const Value* datatypes = r.object_member(root, "datatypes", where, true)) {
        for (rapidjson::SizeType i = 0; i < datatypes->Size() && !r.failed(); ++i) {
            read_datatype(r, (*datatypes)[i], "datatypes[" + std::to_string(i) + "]", loaded);
        }
    }
    // Memory blocks are queued after every symbol value, so they are applied after those values.
    if (const Value* memory = r.object_member(root, "memory", where, true)) {
        for (rapidjson::SizeType i = 0; i < memory->Size() && !r.failed(); ++i) {
            const Value& item = (*memory)[i];
            std::string at = "memory[" + std::to_string(i) + "]";
            if (!item.IsObject() || !item.HasMember("bytes")) {
                r.problem(at, "must be an object with bytes");
                // The load has already failed here, but knobs are still read; only the first
                // problem is reported.
                break;
            }
            // The bytes are read before group and offset, so a block without them goes to group 0,
            // offset 0.
            Loaded::Block block{0, 0, r.hex(item["bytes"], at + ".bytes")};
            r.number_into(item, "indexGroup", at, block.group);
            r.number_into(item, "indexOffset", at, block.offset);
            loaded.memory.push_back(std::move(block));
        }
    }
    if (const Value* knobs = r.object_member(root, "knobs", where, false)) {
        read_knobs(r, *knobs, loaded);
    }
    // True only when no step recorded a problem; on failure loaded may hold partial data, which
    // from_json discards.
    return !r.failed();
}

} // namespace

std::shared_ptr<SimulatedDevice> SimulatedDevice::from_json(const std::string& jsonText, std::string& error)
{
    rapidjson::Document document;
    document.Parse(jsonText.data(), jsonText.size());
    if (document.HasParseError()) {
        // The message carries the byte offset of the parse error and rapidjson's English text for
        // it.
        error = "description: not valid JSON at offset " + std::to_string(document.GetErrorOffset()) + ": " +
                rapidjson::GetParseError_En(document.GetParseError());
        return nullptr;
    }
    DescriptionReader reader;
    Loaded loaded;
    if (!read_description(reader, document, loaded)) {
        error = reader.error;
        return nullptr;
    }
    auto device = std::make_shared<SimulatedDevice>();
    // Settings and knobs go in first, then symbols and datatypes, and memory is written last,
    // after everything is added.
    device->set_settings(loaded.settings);
    device->set_knobs(loaded.knobs);
    for (auto& symbol : loaded.symbols) {
        device->add_symbol(std::move(symbol));
    }
    for (auto& datatype : loaded.datatypes) {
        device->add_datatype(std::move(datatype));
    }
    for (const auto& block : loaded.memory) {
        // A block that does not fit ends the load; the device built so far is dropped and error
        // names the block's group and offset.
        if (!device->write_memory(block.group, block.offset, block.bytes)) {
            error = "memory: the block at group " + std::to_string(block.group) + ", offset " +
                    std::to_string(block.offset) + " does not fit the device's memory";
            return nullptr;
        }
    }
    // error is cleared so a caller reusing the string sees no earlier message after success.
    error.clear();
    return device;
}

std::shared_ptr<SimulatedDevice> SimulatedDevice::from_file(const std::string& path, std::string& error)
{
    // Binary mode keeps the bytes unchanged; the whole file goes to from_json as one string.
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot open the description " + path;
        return nullptr;
    }
    std::ostringstream text;
    text << file.rdbuf();
    auto device = from_json(text.str(), error);
    if (!device) {
        // The path is prefixed, so a message reads as "path: symbols[2].name: must not be empty".
        error = path + ": " + error;
    }
    return device;
}

} // namespace ZuvoOxa
