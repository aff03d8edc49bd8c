/*
 * Simulates the device runtime behind a single mutex. handle() logs each request, checks the
 * target port and the call-level failure rules, then dispatches by request kind and index group.
 * The targets are symbol lookups, handle-based value access, upload blocks, sum requests or raw
 * memory access. Symbols live in one vector, reached by lower-cased name and by handle; names that
 * are not listed are resolved on demand through the registered datatypes and appended as new
 * symbols. Sum requests run the per-group dispatcher once per sub-request, checking the failure
 * rules for each, and every public setter and accessor takes the same mutex, so they serialize
 * with requests.
 */
#include "device/sim/SimulatedDevice.h"

#include "device/oxa/LittleEndian.h"
#include "device/sim/SimMemory.h"
#include "device/sim/SimSymbolEntry.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <span>

namespace ZuvoOxa {
namespace {

// Index groups that serve() treats specially. Every other group goes to raw memory access, and the
// three sum groups are accepted only at the top level of a ReadWrite request.
constexpr uint32_t kGroupHandleByName = 0xF003;
constexpr uint32_t kGroupValueByName = 0xF004;
constexpr uint32_t kGroupValueByHandle = 0xF005;
constexpr uint32_t kGroupReleaseHandle = 0xF006;
constexpr uint32_t kGroupEntryByName = 0xF009;
constexpr uint32_t kGroupUploadBlockAlt = 0xF00B;
constexpr uint32_t kGroupUploadBlock = 0xF00E;
constexpr uint32_t kGroupUploadInfo = 0xF00F;
constexpr uint32_t kGroupReadWriteByHandle = 0xF018;
constexpr uint32_t kGroupSumRead = 0xF080;
constexpr uint32_t kGroupSumWrite = 0xF081;
constexpr uint32_t kGroupSumReadWrite = 0xF082;
// Cap on the call log. When it is reached, log() drops the oldest half, so memory stays bounded
// while recent calls remain inspectable.
constexpr size_t kMaxLoggedCalls = 200000;

// Result of serving one request: a protocol code (0 on success) and the bytes read. The data
// matter only when code is 0.
struct Served {
    uint32_t code = 0;
    std::vector<uint8_t> data;
};

Served fail(uint32_t code) { return Served{code, {}}; }

// ASCII-only lower-casing, used for every symbol and member key, so lookups ignore ASCII case and
// leave all other bytes untouched.
std::string lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

bool is_sum_group(uint32_t group)
{
    return group == kGroupSumRead || group == kGroupSumWrite || group == kGroupSumReadWrite;
}

} // namespace

// All device state; the public methods take mutex before touching any of it. byName and handles
// store indices rather than pointers, which stay correct when symbols reallocates as derived parts
// are appended.
struct SimulatedDevice::Impl {
    mutable std::mutex mutex;
    SimDeviceSettings settings;
    SimKnobs knobs;
    std::vector<SimSymbol> symbols;
    std::unordered_map<std::string, size_t> byName; // lower-case name -> index
    std::unordered_map<uint32_t, size_t> handles;   // handle -> index
    std::unordered_map<std::string, SimDatatype> datatypes;
    // Handles are issued sequentially and never reused. Each successful handle request maps a
    // fresh handle to the symbol index, so two requests for the same name get two distinct
    // handles.
    uint32_t nextHandle = 0x1001;
    SimMemory memory;
    std::vector<SimCall> calls;

    // The code of the first failure rule that matches, consuming one of its times; 0 when none.
    uint32_t take_failure(uint32_t group, uint32_t offset, bool wholeCall)
    {
        for (auto it = knobs.failures.begin(); it != knobs.failures.end(); ++it) {
            // A rule with indexGroup 0 matches only whole calls (wholeCall true), never
            // sub-requests of a sum. Any other rule matches its own group in both cases.
            bool matches = it->indexGroup == 0 ? wholeCall : it->indexGroup == group;
            // Rules whose times has reached 0 are skipped, so a rule set up with times 0 never
            // fires.
            if (!matches || (it->indexOffset && *it->indexOffset != offset) || it->times == 0) {
                continue;
            }
            uint32_t code = it->code;
            // Negative times never counts down. A positive count is decremented and the rule is
            // erased when it hits 0; for example, times 2 fails two matching requests and then
            // disappears. The erase invalidates it, so code was copied first and the loop returns
            // at once.
            if (it->times > 0 && --it->times == 0) {
                knobs.failures.erase(it);
            }
            return code;
        }
        return 0;
    }

    // A listed symbol, or a part of one that the datatypes describe (added as a symbol then).
    const SimSymbol* find_name(std::span<const uint8_t> name)
    {
        // Trailing NULs are stripped, so a name sent with its terminating 0 matches the same key
        // as the bare name.
        std::string_view text(reinterpret_cast<const char*>(name.data()), name.size());
        while (!text.empty() && text.back() == '\0') {
            text.remove_suffix(1);
        }
        auto found = byName.find(lower(text));
        if (found != byName.end()) {
            return &symbols[found->second];
        }
        // A derived part is cached as a real symbol. Later lookups of the same path then hit
        // byName directly, and a handle can point at it.
        std::optional<SimSymbol> part = derive_part(text);
        if (!part) {
            return nullptr;
        }
        // The index is taken before push_back because size() is the position the new symbol is
        // about to occupy.
        byName.emplace(lower(text), symbols.size());
        symbols.push_back(std::move(*part));
        return &symbols.back();
    }

    const SimDatatype* find_datatype(const std::string& name) const
    {
        auto found = datatypes.find(name);
        return found == datatypes.end() ? nullptr : &found->second;
    }

    // The symbol of a member or element path below the longest listed symbol it starts with.
    std::optional<SimSymbol> derive_part(std::string_view text) const
    {
        // Cut points are tried from the right, so the longest listed prefix wins: "a.b[2].c" tries
        // "a.b[2]", then "a.b", then "a". cut > 0 stops at a leading separator, and searching from
        // cut - 1 avoids finding the same position again.
        for (size_t cut = text.find_last_of(".["); cut != std::string_view::npos && cut > 0;
             cut = text.find_last_of(".[", cut - 1)) {
            auto base = byName.find(lower(text.substr(0, cut)));
            if (base != byName.end()) {
                // The first listed prefix found decides. If walking from it fails, shorter
                // prefixes are not tried.
                return walk_part(symbols[base->second], text, cut);
            }
        }
        return std::nullopt;
    }

    // Walks text from pos one member or index step at a time. Each step accumulates the byte
    // offset into base's memory and tracks the current type and size.
    std::optional<SimSymbol> walk_part(const SimSymbol& base, std::string_view text, size_t pos) const
    {
        std::string type = base.typeName;
        uint64_t offset = 0;
        uint32_t size = base.size;
        std::optional<uint8_t> bit;
        for (int steps = 0; pos < text.size(); ++steps) {
            if (bit) {
                return std::nullopt; // a bit has no parts
            }
            const SimDatatype* datatype = find_datatype(type);
            // Follows alias chains to the datatype that actually carries members or dimensions;
            // the hop cap stops a cyclic alias from looping.
            for (int hops = 0; datatype && !datatype->aliasOf.empty() && hops < 64; ++hops) {
                datatype = find_datatype(datatype->aliasOf);
            }
            // An unregistered type cannot be walked further, and the step cap bounds very long
            // paths.
            if (!datatype || steps > 64) {
                return std::nullopt;
            }
            if (text[pos] == '.') {
                size_t end = text.find_first_of(".[", pos + 1);
                // The member name runs up to the next '.' or '[' or to the end of the text. It is
                // compared case-insensitively, like symbol names.
                std::string member = lower(text.substr(pos + 1, end == std::string_view::npos ? end : end - pos - 1));
                auto it = std::find_if(datatype->members.begin(), datatype->members.end(),
                                       [&](const SimMember& m) { return lower(m.name) == member; });
                if (it == datatype->members.end()) {
                    return std::nullopt;
                }
                // BIT member offsets count bits. Offset 19 lands in byte 2 (19 / 8) at bit 3 (19 %
                // 8), and the part becomes one byte wide.
                if (it->typeName == kSimBitTypeName) {
                    offset += it->offset / 8;
                    bit = static_cast<uint8_t>(it->offset % 8);
                    size = 1;
                } else {
                    offset += it->offset;
                    size = it->size;
                }
                type = it->typeName;
                pos = end == std::string_view::npos ? text.size() : end;
            } else if (text[pos] == '[') {
                // An index step needs a closing ']' and a current type with dimensions, that is,
                // an array.
                size_t end = text.find(']', pos);
                if (end == std::string_view::npos || datatype->dimensions.empty()) {
                    return std::nullopt;
                }
                std::optional<uint64_t> linear = element_index(*datatype, text.substr(pos + 1, end - pos - 1));
                uint64_t count = 1;
                for (const auto& dimension : datatype->dimensions) {
                    count *= dimension.second;
                }
                if (!linear || count == 0) {
                    return std::nullopt;
                }
                // Element size is the array size divided by the element count. A 40-byte array of
                // 2×5 elements gives 4-byte elements; index [1,2] with lower bounds 0 gives linear
                // 1*5+2 = 7, so offset 28.
                size = static_cast<uint32_t>(datatype->size / count);
                offset += *linear * size;
                type = datatype->elementType;
                pos = end + 1;
            } else {
                return std::nullopt;
            }
        }
        // Rejects paths whose accumulated offset plus size overruns base's memory. This also
        // bounds offset, so the cast below cannot lose bits.
        if (offset + size > base.size) {
            return std::nullopt;
        }
        SimSymbol part;
        part.name = std::string(text);
        part.typeName = type;
        part.size = size;
        const SimDatatype* datatype = find_datatype(type);
        // A part whose type is registered takes that type's id. An unregistered type gets the BIT
        // id when it is a bit, else 0.
        part.dataType = datatype ? datatype->dataType : bit ? kSimBitDatatypeId : 0;
        part.bit = bit;
        part.indexGroup = base.indexGroup;
        part.indexOffset = base.indexOffset + static_cast<uint32_t>(offset);
        return part;
    }

    // Row-major position of an index list such as "2,-1" within the array's dimensions.
    static std::optional<uint64_t> element_index(const SimDatatype& array, std::string_view list)
    {
        uint64_t linear = 0;
        size_t dimension = 0;
        size_t start = 0;
        // Using <= lets an empty trailing item (as in "1,") reach the checks below and be rejected
        // instead of being ignored.
        while (start <= list.size()) {
            size_t comma = list.find(',', start);
            std::string_view item = list.substr(start, comma == std::string_view::npos ? comma : comma - start);
            // More indices than dimensions, empty items, or items over 11 characters fail. Eleven
            // characters are enough for any signed 32-bit decimal.
            if (dimension == array.dimensions.size() || item.empty() || item.size() > 11) {
                return std::nullopt;
            }
            int64_t value = 0;
            auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), value);
            const auto& [low, count] = array.dimensions[dimension];
            // Each index must parse completely as a decimal and lie in [low, low + count). With
            // low -1 and count 3, only -1, 0 and 1 are accepted.
            if (ec != std::errc() || end != item.data() + item.size() || value < low || value >= int64_t{low} + count) {
                return std::nullopt;
            }
            // Row-major accumulation: each earlier position is scaled by this dimension's count
            // before adding this index's offset from its lower bound.
            linear = linear * count + static_cast<uint64_t>(value - low);
            ++dimension;
            if (comma == std::string_view::npos) {
                break;
            }
            start = comma + 1;
        }
        // Fewer indices than dimensions also fail, so "[2]" on a two-dimensional array is
        // rejected.
        return dimension == array.dimensions.size() ? std::optional(linear) : std::nullopt;
    }

    const SimSymbol* find_handle(uint32_t handle) const
    {
        auto found = handles.find(handle);
        return found == handles.end() ? nullptr : &symbols[found->second];
    }

    // Reads at most the symbol's size, so a larger readLength yields a short answer rather than an
    // error. A bit symbol reduces its byte to 0 or 1.
    Served read_value(const SimSymbol& symbol, uint32_t length) const
    {
        Served served;
        served.data.resize(std::min(length, symbol.size));
        if (!memory.read(symbol.indexGroup, symbol.indexOffset, served.data.data(), served.data.size())) {
            return fail(kOxaCodeInvalidOffset);
        }
        if (symbol.bit && !served.data.empty()) {
            served.data[0] = static_cast<uint8_t>((served.data[0] >> *symbol.bit) & 1);
        }
        return served;
    }

    uint32_t write_value(const SimSymbol& symbol, std::span<const uint8_t> data)
    {
        // Writes longer than the symbol fail; shorter ones overwrite only its leading bytes.
        if (data.size() > symbol.size) {
            return kOxaCodeInvalidSize;
        }
        if (symbol.bit && !data.empty()) {
            // Read-modify-write of the containing byte, so the neighbouring packed bits survive.
            // Only whether data[0] is zero matters.
            uint8_t byte = 0;
            if (!memory.read(symbol.indexGroup, symbol.indexOffset, &byte, 1)) {
                return kOxaCodeInvalidOffset;
            }
            const auto mask = static_cast<uint8_t>(1u << *symbol.bit);
            byte = data[0] != 0 ? static_cast<uint8_t>(byte | mask) : static_cast<uint8_t>(byte & ~mask);
            return memory.write(symbol.indexGroup, symbol.indexOffset, &byte, 1) ? 0 : kOxaCodeInvalidOffset;
        }
        return memory.write(symbol.indexGroup, symbol.indexOffset, data.data(), data.size()) ? 0
                                                                                             : kOxaCodeInvalidOffset;
    }

    // For ReadWrite the write happens before the read, so the answer shows the value just written.
    // Empty write data skips the write, and Write returns no data.
    Served by_handle(OxaRequestKind kind, uint32_t handle, uint32_t readLength, std::span<const uint8_t> data)
    {
        const SimSymbol* symbol = find_handle(handle);
        if (!symbol) {
            return fail(kOxaCodeSymbolNotFound);
        }
        if (kind != OxaRequestKind::Read && !data.empty()) {
            if (uint32_t code = write_value(*symbol, data)) {
                return fail(code);
            }
        }
        return kind == OxaRequestKind::Write ? Served{} : read_value(*symbol, readLength);
    }

    // Groups without special handling go straight to memory. A failed write answers the
    // invalid-offset code when its range runs past the 32-bit offset space (offset 0xFFFFFFF0 with
    // 32 bytes), else the no-memory code.
    Served raw(OxaRequestKind kind, uint32_t group, uint32_t offset, uint32_t readLength, std::span<const uint8_t> data)
    {
        if (kind != OxaRequestKind::Read && !data.empty() && !memory.write(group, offset, data.data(), data.size())) {
            return fail(uint64_t{offset} + data.size() > (uint64_t{1} << 32) ? kOxaCodeInvalidOffset
                                                                             : kOxaCodeNoMemory);
        }
        if (kind == OxaRequestKind::Write) {
            return {};
        }
        Served served;
        served.data.resize(readLength);
        if (!memory.read(group, offset, served.data.data(), readLength)) {
            return fail(kOxaCodeInvalidOffset);
        }
        return served;
    }

    // Serves a slice of uploadData from start, cut to length. A start past the end fails. A start
    // exactly at the end fails only when both start and length are above 0, so empty upload data
    // still reads at offset 0, and a zero-length read at the end returns nothing.
    Served upload(uint64_t start, uint32_t length) const
    {
        const auto& bytes = settings.uploadData;
        if (start > bytes.size() || (start == bytes.size() && length > 0 && start > 0)) {
            return fail(kOxaCodeInvalidOffset);
        }
        size_t count = std::min<uint64_t>(length, bytes.size() - start);
        return Served{0, std::vector<uint8_t>(bytes.begin() + start, bytes.begin() + start + count)};
    }

    // One request of one index group (a plain call, or a sub-request of a sum request).
    Served serve(OxaRequestKind kind, uint32_t group, uint32_t offset, uint32_t readLength,
                 std::span<const uint8_t> data)
    {
        // The transfer limit applies to plain calls and sum sub-requests alike, since both pass
        // through here.
        if (readLength > kOxaMaxTransfer || data.size() > kOxaMaxTransfer) {
            return fail(kOxaCodeInvalidSize);
        }
        bool readWrite = kind == OxaRequestKind::ReadWrite;
        switch (group) {
        case kGroupHandleByName:
        case kGroupValueByName:
        case kGroupEntryByName: {
            // Name-based groups require ReadWrite because the name arrives as write data and the
            // answer goes back as read data.
            if (!readWrite) {
                return fail(kOxaCodeServiceNotSupported);
            }
            const SimSymbol* symbol = find_name(data);
            if (!symbol) {
                return fail(kOxaCodeSymbolNotFound);
            }
            if (group == kGroupValueByName) {
                return read_value(*symbol, readLength);
            }
            if (group == kGroupEntryByName) {
                if (symbol->entryError) {
                    return fail(symbol->entryError);
                }
                Served served{0, build_symbol_entry(*symbol)};
                served.data.resize(std::min<size_t>(served.data.size(), readLength));
                return served;
            }
            // A symbol's handleError makes only its own handle requests fail; value and entry
            // requests on the same name are unaffected.
            if (symbol->handleError) {
                return fail(symbol->handleError);
            }
            // A handle is answered as 4 little-endian bytes, so readLength must hold them.
            if (readLength < 4) {
                return fail(kOxaCodeInvalidSize);
            }
            uint32_t handle = nextHandle++;
            handles[handle] = static_cast<size_t>(symbol - symbols.data());
            Served served;
            put_le32(served.data, handle);
            return served;
        }
        // Here the handle travels in the index offset, and Read, Write and ReadWrite are all
        // accepted.
        case kGroupValueByHandle: return by_handle(kind, offset, readLength, data);
        case kGroupReadWriteByHandle:
            if (!readWrite || !knobs.readWriteByHandleSupported) {
                return fail(kOxaCodeServiceNotSupported);
            }
            return by_handle(kind, offset, readLength, data);
        case kGroupReleaseHandle:
            if (kind != OxaRequestKind::Write) {
                return fail(kOxaCodeServiceNotSupported);
            }
            if (data.size() != 4) {
                return fail(kOxaCodeInvalidSize);
            }
            // Release takes the handle from the write data, not from the offset. Releasing an
            // unknown or already released handle answers not-found.
            return handles.erase(get_le32(data, 0)) ? Served{} : fail(kOxaCodeSymbolNotFound);
        case kGroupUploadBlockAlt:
        case kGroupUploadBlock:
            if (kind != OxaRequestKind::Read) {
                return fail(kOxaCodeServiceNotSupported);
            }
            // Block uploads need the top bit of offset set; the low 31 bits number 1024-byte
            // blocks. Offset 0x80000002 therefore starts at byte 2048.
            if (!(offset & 0x80000000u)) {
                return fail(kOxaCodeInvalidOffset);
            }
            return upload(uint64_t{offset & 0x7FFFFFFFu} * 1024, readLength);
        case kGroupUploadInfo:
            if (kind != OxaRequestKind::Read) {
                return fail(kOxaCodeServiceNotSupported);
            }
            return offset == 0 ? upload(0, readLength) : fail(kOxaCodeInvalidOffset);
        case kGroupSumRead:
        case kGroupSumWrite:
        case kGroupSumReadWrite: return fail(kOxaCodeInvalidGroup); // a sum request inside a sum request
        default: return raw(kind, group, offset, readLength, data);
        }
    }

    // Used for sum sub-requests. It checks failure rules with wholeCall false, so indexGroup-0
    // rules never reach them.
    Served serve_checked(OxaRequestKind kind, uint32_t group, uint32_t offset, uint32_t readLength,
                         std::span<const uint8_t> data)
    {
        if (uint32_t code = take_failure(group, offset, false)) {
            return fail(code);
        }
        return serve(kind, group, offset, readLength, data);
    }

    // A sum request: offset is the number of sub-requests; the answer is cut to readLength.
    Served sum(uint32_t group, uint32_t count, uint32_t readLength, std::span<const uint8_t> data)
    {
        if (!knobs.sumSupported) {
            return fail(kOxaCodeServiceNotSupported);
        }
        if ((knobs.maxSumCount && count > knobs.maxSumCount) ||
            (knobs.maxSumReadLength && readLength > knobs.maxSumReadLength)) {
            return fail(kOxaCodeNoMemory);
        }
        if (readLength > kOxaMaxTransfer) {
            return fail(kOxaCodeInvalidSize);
        }
        // Each header holds group, offset and one length (read length for 0xF080, write length for
        // 0xF081), plus a write length for read-write. The answer opens with a 4-byte code per
        // sub-request, or code and returned length for read-write.
        const size_t headerSize = group == kGroupSumReadWrite ? 16 : 12;
        const size_t codeSize = group == kGroupSumReadWrite ? 8 : 4;
        // All headers must be present and readLength must hold the codes. The 64-bit products keep
        // a large count from wrapping.
        if (uint64_t{count} * headerSize > data.size() || uint64_t{count} * codeSize > readLength) {
            return fail(kOxaCodeInvalidSize);
        }
        // Where each sub-request's write data start; all must lie within the request.
        std::vector<size_t> writeAt(count);
        size_t cursor = count * headerSize;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t writeLength = 0;
            if (group == kGroupSumWrite) {
                writeLength = get_le32(data, i * headerSize + 8);
            } else if (group == kGroupSumReadWrite) {
                writeLength = get_le32(data, i * headerSize + 12);
            }
            // data.size() - cursor cannot underflow: cursor starts at count*headerSize, already
            // checked against data.size(), and grows only by lengths that fit.
            if (writeLength > data.size() - cursor) {
                return fail(kOxaCodeInvalidSize);
            }
            writeAt[i] = cursor;
            cursor += writeLength;
        }

        Served answer;
        answer.data.resize(count * codeSize);
        std::vector<uint8_t> blocks;
        // room is what readLength leaves for data after the codes. Reads are trimmed to it in
        // order, so once it is used up, later sub-requests get less or nothing.
        size_t room = readLength - count * codeSize;
        for (uint32_t i = 0; i < count; ++i) {
            auto header = data.subspan(i * headerSize, headerSize);
            uint32_t subGroup = get_le32(header, 0);
            uint32_t subOffset = get_le32(header, 4);
            if (group == kGroupSumRead) {
                uint32_t length = get_le32(header, 8);
                // Each read is cut to the room left. The data are padded with zeros to fits, so a
                // failed or short sub-request still fills the whole slot it was granted.
                uint32_t fits = static_cast<uint32_t>(std::min<size_t>(length, room - std::min(room, blocks.size())));
                Served sub = serve_checked(OxaRequestKind::Read, subGroup, subOffset, fits, {});
                set_le32(answer.data, i * 4, sub.code);
                sub.data.resize(fits);
                blocks.insert(blocks.end(), sub.data.begin(), sub.data.end());
            } else if (group == kGroupSumWrite) {
                uint32_t length = get_le32(header, 8);
                Served sub =
                    serve_checked(OxaRequestKind::Write, subGroup, subOffset, 0, data.subspan(writeAt[i], length));
                set_le32(answer.data, i * 4, sub.code);
            } else {
                uint32_t length = get_le32(header, 8);
                uint32_t writeLength = get_le32(header, 12);
                // Unlike plain reads, a failed read-write sub-request contributes no data. Its
                // returned length reports the bytes actually appended plus sumReturnedLengthExtra.
                uint32_t fits = static_cast<uint32_t>(std::min<size_t>(length, room - blocks.size()));
                Served sub = serve_checked(OxaRequestKind::ReadWrite, subGroup, subOffset, fits,
                                           data.subspan(writeAt[i], writeLength));
                if (sub.code != 0) {
                    sub.data.clear();
                }
                sub.data.resize(std::min<size_t>(sub.data.size(), fits));
                set_le32(answer.data, i * 8, sub.code);
                set_le32(answer.data, i * 8 + 4, static_cast<uint32_t>(sub.data.size()) + knobs.sumReturnedLengthExtra);
                blocks.insert(blocks.end(), sub.data.begin(), sub.data.end());
            }
        }
        // Final layout: all codes (and lengths) first, then the data blocks concatenated in
        // sub-request order.
        answer.data.insert(answer.data.end(), blocks.begin(), blocks.end());
        if (knobs.sumAnswerLimit && answer.data.size() > *knobs.sumAnswerLimit) {
            answer.data.resize(*knobs.sumAnswerLimit);
        }
        return answer;
    }

    void log(const OxaRequest& request)
    {
        // Dropping the oldest half at once keeps trimming cheap on average instead of shifting the
        // vector on every call past the cap.
        if (calls.size() >= kMaxLoggedCalls) {
            calls.erase(calls.begin(), calls.begin() + kMaxLoggedCalls / 2);
        }
        calls.push_back(SimCall{request.kind, request.target.port, request.indexGroup, request.indexOffset,
                                request.readLength, static_cast<uint32_t>(request.writeData.size())});
    }
};

SimulatedDevice::SimulatedDevice() : impl_(std::make_unique<Impl>()) {}
SimulatedDevice::~SimulatedDevice() = default;

OxaAnswer SimulatedDevice::handle(const OxaRequest& request)
{
    std::lock_guard lock(impl_->mutex);
    Impl& d = *impl_;
    // Logging comes before the port and failure checks, so rejected calls are recorded too.
    d.log(request);
    OxaAnswer answer;
    uint16_t port = request.target.port;
    const bool systemPort = port == kOxaSystemServicePort;
    const bool runtimePort = port == d.settings.runtimePort;
    // ReadDeviceInfo is answered only on the system port, ReadState on the system or runtime port,
    // and every other kind only on the runtime port.
    bool portKnown = request.kind == OxaRequestKind::ReadDeviceInfo ? systemPort
                     : request.kind == OxaRequestKind::ReadState    ? systemPort || runtimePort
                                                                    : runtimePort;
    if (!portKnown) {
        answer.result = static_cast<int32_t>(kOxaCodeTargetPortNotFound);
        return answer;
    }
    // Call-level failure rules, including indexGroup-0 rules, apply before any dispatch. They
    // match the request's group and offset even for state and device-info requests.
    if (uint32_t code = d.take_failure(request.indexGroup, request.indexOffset, true)) {
        answer.result = static_cast<int32_t>(code);
        return answer;
    }
    Served served;
    switch (request.kind) {
    case OxaRequestKind::ReadState:
        answer.state = d.settings.state;
        answer.deviceState = d.settings.deviceState;
        return answer;
    case OxaRequestKind::ReadDeviceInfo:
        answer.data.assign(d.settings.name.begin(), d.settings.name.end());
        // Packs version into the low byte, revision into the next byte and build into the upper 16
        // bits: 3, 1, 4024 gives 3 | 1<<8 | 4024<<16.
        answer.version =
            uint32_t{d.settings.version} | uint32_t{d.settings.revision} << 8 | uint32_t{d.settings.build} << 16;
        return answer;
    case OxaRequestKind::ReadWrite:
        // Sum groups are served only as ReadWrite; the default branch answers Read or Write on
        // them with service-not-supported.
        if (is_sum_group(request.indexGroup)) {
            served = d.sum(request.indexGroup, request.indexOffset, request.readLength, request.writeData);
            break;
        }
        [[fallthrough]];
    default:
        served = is_sum_group(request.indexGroup) ? fail(kOxaCodeServiceNotSupported)
                                                  : d.serve(request.kind, request.indexGroup, request.indexOffset,
                                                            request.readLength, request.writeData);
    }
    answer.result = static_cast<int32_t>(served.code);
    // Data come back only on success and for kinds other than Write, cut to the request's
    // readLength; failures carry only the result code.
    if (served.code == 0 && request.kind != OxaRequestKind::Write) {
        served.data.resize(std::min<size_t>(served.data.size(), request.readLength));
        answer.data = std::move(served.data);
    }
    return answer;
}

// Datatypes are keyed by their exact name, unlike symbols, so typeName, aliasOf and elementType
// must match that name's case.
void SimulatedDevice::add_datatype(SimDatatype datatype)
{
    std::lock_guard lock(impl_->mutex);
    std::string name = datatype.name;
    impl_->datatypes.insert_or_assign(std::move(name), std::move(datatype));
}

// Replacing keeps the same index, so handles already issued for the name now refer to the new
// symbol.
void SimulatedDevice::add_symbol(SimSymbol symbol)
{
    std::lock_guard lock(impl_->mutex);
    std::string key = lower(symbol.name);
    auto found = impl_->byName.find(key);
    if (found != impl_->byName.end()) {
        impl_->symbols[found->second] = std::move(symbol);
        return;
    }
    impl_->byName.emplace(std::move(key), impl_->symbols.size());
    impl_->symbols.push_back(std::move(symbol));
}

void SimulatedDevice::set_settings(const SimDeviceSettings& settings)
{
    std::lock_guard lock(impl_->mutex);
    impl_->settings = settings;
}

SimDeviceSettings SimulatedDevice::settings() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->settings;
}

void SimulatedDevice::set_knobs(SimKnobs knobs)
{
    std::lock_guard lock(impl_->mutex);
    impl_->knobs = std::move(knobs);
}

SimKnobs SimulatedDevice::knobs() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->knobs;
}

bool SimulatedDevice::write_memory(uint32_t indexGroup, uint32_t indexOffset, const std::vector<uint8_t>& bytes)
{
    std::lock_guard lock(impl_->mutex);
    return impl_->memory.write(indexGroup, indexOffset, bytes.data(), bytes.size());
}

std::vector<uint8_t> SimulatedDevice::read_memory(uint32_t indexGroup, uint32_t indexOffset, uint32_t length) const
{
    std::lock_guard lock(impl_->mutex);
    // Reads are capped at kOxaMaxTransfer, and a failed read gives an empty vector rather than
    // partial bytes.
    std::vector<uint8_t> bytes(std::min(length, kOxaMaxTransfer));
    if (!impl_->memory.read(indexGroup, indexOffset, bytes.data(), bytes.size())) {
        bytes.clear();
    }
    return bytes;
}

std::vector<SimCall> SimulatedDevice::calls() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->calls;
}

void SimulatedDevice::clear_calls()
{
    std::lock_guard lock(impl_->mutex);
    impl_->calls.clear();
}

OxaLinkError SimulatedDevice::take_link_failure()
{
    std::lock_guard lock(impl_->mutex);
    auto& rule = impl_->knobs.linkFailure;
    if (!rule) {
        return OxaLinkError::None;
    }
    // okCalls lets that many calls pass first. After that, each call returns cause; a positive
    // times counts down and removes the rule at 0, while 0 or negative never expires.
    if (rule->okCalls > 0) {
        --rule->okCalls;
        return OxaLinkError::None;
    }
    OxaLinkError cause = rule->cause;
    if (rule->times > 0 && --rule->times == 0) {
        rule.reset();
    }
    return cause;
}

// Finds only listed symbols and parts already cached by earlier name requests. Unlike the 0xF009
// path, it derives no new part and does not check entryError.
std::vector<uint8_t> SimulatedDevice::symbol_entry(const std::string& name) const
{
    std::lock_guard lock(impl_->mutex);
    auto found = impl_->byName.find(lower(name));
    return found == impl_->byName.end() ? std::vector<uint8_t>{} : build_symbol_entry(impl_->symbols[found->second]);
}

} // namespace ZuvoOxa
