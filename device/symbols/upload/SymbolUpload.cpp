// The symbol upload: the handles and entries of a list of symbols in sum read-write requests,
// with a second pass for the entries that were cut off or failed, and the fetch of methods the
// device knows only under "#".
#include "device/symbols/provider/OxaSymbolProvider.h"

#include "device/symbols/requests/OxaConnection.h"
#include "device/symbols/requests/SumLayout.h"

#include <algorithm>
#include <limits>

namespace ZuvoOxa {

namespace {

// The handle is a 4-byte number; a handle block shorter than this cannot give one and is treated
// as a failure when answers are stored.
constexpr std::uint32_t kHandleReadLength = 4;
// Bytes of the answer headers of one symbol: {code, length} of the entry and of the handle.
constexpr std::size_t kAnswerHeadersPerSymbol = 16;
// A request whose figures would not fit the device call's 32-bit lengths is split first.
constexpr std::uint64_t kMaxRequestBytes = std::numeric_limits<std::int32_t>::max();

// A list may carry fewer markers than paths, or none at all, as in the list update_symbols builds;
// every path without a marker counts as Plain.
std::int32_t marker_at(const FetchList& list, std::size_t index)
{
    return index < list.markers.size() ? list.markers[index] : FetchMarker::Plain;
}

// A handle failure with SymbolVersionInvalid marks a symbol the device does not know. Such a
// record is not fetched again, and update_symbols hands its path to fetch_missing_symbols.
bool is_absent(const SymbolInfo& record)
{
    return record.status == SymbolStatusHandleFailed && record.statusValue == DeviceCode::SymbolVersionInvalid;
}

// Stores a copy of the path's record with the status, unless it already carries it.
void record_status(SymbolTable& symbols, const UniqueOxaPath& path, std::uint32_t status, std::uint32_t value,
                   bool lock)
{
    // Records are shared and const, so a change is made on a copy that replaces the stored
    // pointer. The early return keeps the same record when status, value and a zero handle already
    // match.
    const SymbolInfoPtr current = symbols.find_or_create(path, lock);
    if (current->status == status && current->statusValue == value && current->handle == 0) {
        return;
    }
    SymbolInfo copy = *current;
    // A failed status must not keep a handle from an earlier success.
    copy.handle = 0;
    copy.status = status;
    copy.statusValue = value;
    symbols.insert_or_assign(path, std::make_shared<const SymbolInfo>(std::move(copy)), lock);
}

// Reads a uint32 of the answer; a missing one reads as the failure code.
std::uint32_t answer_u32(const std::vector<std::uint8_t>& answer, std::size_t at)
{
    // When the answer is shorter than its headers, the cursor for the data blocks already lies
    // past the answer's end. The fit checks then cut every length read this way to 0 and fail the
    // entry.
    return at + 4 <= answer.size() ? SumLayout::read_u32(answer.data() + at) : HMI_OXA_E_UNEXPECTED;
}

// What the parent of a sub-symbol allows. The symbols of a list come grouped by parent, so the
// check of the last parent is kept until a record is stored under that parent's path.
struct ParentCheck {
    bool throughPropertyOrMethod = false;
    bool symbolValid = true;
    DatatypePtr datatype;
};

// Caches the check of one parent only; stored() drops the cache when a record at or above that
// parent changes.
class ParentChecks {
public:
    const ParentCheck& check(OxaSymbolProvider& provider, RuntimeConfig& runtime, const UniqueOxaPath& parent,
                             bool lock)
    {
        // Consecutive sub-symbols of the same parent reuse one resolution.
        if (valid_ && parent == parent_) {
            return check_;
        }
        SymbolAccess access;
        SymbolAccessResult result;
        // No resolution is tried for a parent of size 0 or 1. The access flags then stay false and
        // the datatype stays empty, so validity comes only from the runtime's own check.
        if (parent.size() > 1) {
            result = provider.resolve_symbol_access(runtime, parent, access, true);
        }
        check_.throughPropertyOrMethod = access.throughProperty || access.throughMethod;
        check_.datatype = result.datatype;
        check_.symbolValid = result.datatype || runtime.is_symbol_valid(parent, lock);
        parent_ = parent;
        valid_ = true;
        return check_;
    }
    // A record stored under a path may change what its resolution and its children's give.
    void stored(const UniqueOxaPath& path)
    {
        // The parent's text starting with the stored path covers every ancestor. For example,
        // storing "A.B" drops a cached check of "A.B.C", because resolving "A.B.C" passes through
        // "A.B".
        if (valid_ && (path == parent_ || parent_.str().starts_with(path.str()))) {
            valid_ = false;
        }
    }

private:
    bool valid_ = false;
    UniqueOxaPath parent_;
    ParentCheck check_;
};

} // namespace

// Each path that sends adds two sub-request headers, first the entry read and then the handle
// read. Its device name is collected twice, once per sub-request. All names follow all headers in
// the same order, which is the order store_symbol_infos walks the answer in. Group heads get an
// entry but send nothing. Paths whose record is valid or absent are skipped without an entry.
SymbolInfoRequest OxaSymbolProvider::build_symbol_info_requests(const FetchList& list, std::int32_t codePage,
                                                                SymbolTable& symbols, bool lock)
{
    SymbolInfoRequest request;
    std::vector<std::uint8_t> names;
    std::size_t nameBytes = 0;
    for (const UniqueOxaPath& path : list.paths) {
        nameBytes += path.size();
    }
    request.entries.reserve(list.paths.size());
    // There are two sub-requests per path and each name appears twice; paths that end up skipped
    // only leave spare capacity.
    request.writeData.reserve(2 * SumLayout::kReadWriteSubRequestSize * list.paths.size() + 2 * nameBytes);
    names.reserve(2 * nameBytes);
    for (std::size_t i = 0; i < list.paths.size(); ++i) {
        const UniqueOxaPath& path = list.paths[i];
        const std::int32_t marker = marker_at(list, i);
        if (marker == FetchMarker::GroupHead) {
            request.entries.push_back({path, marker});
            continue;
        }
        const SymbolInfoPtr record = symbols.find(path, lock);
        // Known records are not fetched again, so a retry list only sends what is still open.
        if (record && (record->is_valid() || is_absent(*record))) {
            continue;
        }
        // A name the device's code page cannot carry exactly would address another symbol.
        const std::optional<std::string> deviceName = to_code_page(NativeOxaPath(path).str(), codePage);
        // An empty name, a name longer than 65535 bytes or a failed conversion records a handle
        // failure with HMI_OXA_E_INVALID_SYMBOL. The path then has no entry in this request.
        if (!deviceName || deviceName->empty() || deviceName->size() > std::numeric_limits<std::uint16_t>::max()) {
            record_status(symbols, path, SymbolStatusHandleFailed, HMI_OXA_E_INVALID_SYMBOL, lock);
            continue;
        }
        const auto nameLength = static_cast<std::uint32_t>(deviceName->size());
        // The second pass for a cut-off entry reads the full length the device reported, kept in
        // statusValue, capped at kSymbolEntryMaxLength. Every other path starts with the first
        // read length.
        const std::uint32_t entryReadLength = record && record->status == SymbolStatusEntryTruncated
                                                  ? std::min(record->statusValue, kSymbolEntryMaxLength)
                                                  : kSymbolEntryFirstReadLength;
        SumLayout::append_sub_request(
            request.writeData, ReadWriteSubRequest{IndexGroup::SymbolInfoByName, 0, entryReadLength, nameLength});
        SumLayout::append_sub_request(request.writeData,
                                      ReadWriteSubRequest{IndexGroup::HandleByName, 0, kHandleReadLength, nameLength});
        // Each sub-request answer carries an 8-byte code and length before its data. The handle
        // part alone therefore adds 4 + 8 = 12 bytes per symbol.
        request.readLength += std::uint64_t{entryReadLength} + 8 + kHandleReadLength + 8;
        names.insert(names.end(), deviceName->begin(), deviceName->end());
        names.insert(names.end(), deviceName->begin(), deviceName->end());
        request.entries.push_back({path, marker});
        ++request.count;
    }
    // All names go after all headers, matching the layout the sum request expects.
    request.writeData.insert(request.writeData.end(), names.begin(), names.end());
    return request;
}

// Does nothing when the entry carries no attribute flag or no attributes. It also returns early
// when the stored record already holds at least as many attributes as the entry. Otherwise each
// name and value is converted from the device code page and added to a copy that replaces the
// record.
void OxaSymbolProvider::store_symbol_attributes(const UniqueOxaPath& path, const OxaSymbolEntry& entry,
                                                std::int32_t codePage, SymbolTable& symbols, bool lock)
{
    if (!(entry.flags & SymbolEntryFlag::Attributes) || entry.attributes.empty()) {
        return;
    }
    const SymbolInfoPtr current = symbols.find_or_create(path, lock);
    if (current->attributes.size() >= entry.attributes.size()) {
        return;
    }
    SymbolInfo copy = *current;
    copy.attributes.reserve(entry.attributes.size());
    for (const OxaSymbolEntryAttribute& attribute : entry.attributes) {
        copy.attributes.add(from_code_page(attribute.name, codePage), from_code_page(attribute.value, codePage));
    }
    symbols.insert_or_assign(path, std::make_shared<const SymbolInfo>(std::move(copy)), lock);
}

// The answer holds count 16-byte headers ({entry code, entry length, handle code, handle length}
// per sending symbol), then the data blocks in the same order, each entry block followed by its
// handle block. Results are stored under current: a path's own for a Plain entry, or the group
// head's for a member. recorded and stored make the first outcome of a group win over later
// failures. The function always returns no error; each symbol's outcome is written into its
// record.
OxaError OxaSymbolProvider::store_symbol_infos(const std::vector<std::uint8_t>& answer,
                                               const SymbolInfoRequest& request, RuntimeConfig& runtime, bool lock,
                                               FetchList* retry)
{
    ParentChecks parents;
    const std::size_t headerBytes = kAnswerHeadersPerSymbol * static_cast<std::size_t>(request.count);
    std::size_t headerCursor = 0;
    std::size_t dataCursor = headerBytes;
    UniqueOxaPath current;
    std::int32_t currentMarker = FetchMarker::Plain;
    bool recorded = false;
    bool stored = false;
    bool first = true;
    for (const SymbolInfoRequestEntry& item : request.entries) {
        // A Plain entry, a group head, or a member found first in the list starts a new group
        // under its own path. A head only sets the target and uses no header.
        if (first || item.marker != FetchMarker::GroupMember) {
            first = false;
            current = item.path;
            currentMarker = item.marker;
            recorded = stored = false;
            if (item.marker == FetchMarker::GroupHead) {
                continue;
            }
        }
        // Stops once all count headers are used, so an entry without a header is never read.
        if (headerCursor + kAnswerHeadersPerSymbol > headerBytes) {
            break;
        }
        std::uint32_t entryCode = answer_u32(answer, headerCursor);
        std::uint32_t entryLength = answer_u32(answer, headerCursor + 4);
        std::uint32_t handleCode = answer_u32(answer, headerCursor + 8);
        std::uint32_t handleLength = answer_u32(answer, headerCursor + 12);
        headerCursor += kAnswerHeadersPerSymbol;
        // The connection repairs inconsistent answers; a block that still does not fit fails.
        if (dataCursor > answer.size() || answer.size() - dataCursor < entryLength) {
            entryCode = entryCode != 0 ? entryCode : HMI_OXA_E_UNEXPECTED;
            entryLength = static_cast<std::uint32_t>(answer.size() - std::min(dataCursor, answer.size()));
        }

        OxaError entryError;
        if (entryCode != 0) {
            OxaErrorStream entryStream(entryCode, item.path.str());
            entryStream << "OXAIGRP_SYM_INFOBYNAMEEX request failed";
            entryError = entryStream.to_error();
        }
        bool truncated = false;
        std::uint32_t fullLength = 0;
        if (!entryError.failed()) {
            const SymbolEntryReading reading =
                read_symbol_entry(std::span<const std::uint8_t>(answer.data() + dataCursor, entryLength));
            switch (reading.state) {
            // The device's entry was longer than the read length; its full length is kept for the
            // second pass.
            case SymbolEntryState::Truncated:
                truncated = true;
                fullLength = reading.entry.entryLength;
                break;
            case SymbolEntryState::Invalid: {
                OxaErrorStream invalid(HMI_OXA_E_PARSE_DATA, item.path.str());
                invalid << "The device's symbol entry is inconsistent: " << reading.problem;
                entryError = invalid.to_error();
                break;
            }
            case SymbolEntryState::Complete:
                // Attributes and type are stored under current, so a group member's answer lands
                // under its head's path.
                store_symbol_attributes(current, reading.entry, runtime.codePage.load(), runtime.symbols, lock);
                entryError = parse_type_string(current, reading.entry, runtime, lock);
                break;
            }
        }
        // The cursor moves past the entry block even when it failed, which keeps the handle block
        // and later symbols aligned.
        dataCursor += entryLength;
        if (dataCursor > answer.size() || answer.size() - dataCursor < handleLength) {
            handleCode = handleCode != 0 ? handleCode : HMI_OXA_E_UNEXPECTED;
            handleLength = static_cast<std::uint32_t>(answer.size() - std::min(dataCursor, answer.size()));
        }
        if (!entryError.failed() && !truncated && handleCode == 0 && handleLength < kHandleReadLength) {
            handleCode = HMI_OXA_E_UNEXPECTED;
        }

        if (!entryError.failed() && !truncated && handleCode == 0) {
            SymbolInfo copy = *runtime.symbols.find_or_create(current, lock);
            copy.status = SymbolStatusValid;
            copy.statusValue = 0;
            const std::string& text = item.path.str();
            // The last separator decides. '#' names a method. '.' names a sub-symbol whose parent
            // must allow it: nothing reached through a property or method, and a parent without a
            // datatype must be valid. A name found in a structured parent is kept as its property
            // or method name.
            const std::size_t separator = text.find_last_of(".#");
            if (separator != std::string::npos) {
                if (text[separator] == '#') {
                    copy.methodName = item.path.last_name();
                } else {
                    const std::string name = item.path.last_name();
                    // The parent is taken from current, the path the record is stored under, not
                    // from the member's own path.
                    UniqueOxaPath parent = current;
                    parent.pop_last_name();
                    const ParentCheck& check = parents.check(*this, runtime, parent, lock);
                    if (check.throughPropertyOrMethod) {
                        handleCode = HMI_OXA_E_RETURN_VALUE_SUBSYMBOL;
                    } else if (!check.datatype && !check.symbolValid) {
                        handleCode = HMI_OXA_E_INVALID_SYMBOL_TYPE;
                    } else if (check.datatype && check.datatype->is_structured_kind()) {
                        if (check.datatype->find_property(name)) {
                            copy.propertyName = name;
                        } else if (check.datatype->find_method(name)) {
                            copy.methodName = name;
                        }
                    }
                }
            }
            if (handleCode == 0) {
                // The cursor now points at the handle block, and at least 4 bytes of it are known
                // to lie in the answer.
                copy.handle = SumLayout::read_u32(answer.data() + dataCursor);
                runtime.symbols.insert_or_assign(current, std::make_shared<const SymbolInfo>(std::move(copy)), lock);
                // A new record may change the resolution of later parents in this answer.
                parents.stored(current);
                stored = true;
            }
        }
        const bool failed = entryError.failed() || truncated || handleCode != 0;
        // The reason is recorded in priority order: entry error, then cut-off entry, then handle
        // failure. A group that already stored a record or recorded a failure keeps it.
        if (failed && !recorded && !stored) {
            if (entryError.failed()) {
                record_status(runtime.symbols, current, SymbolStatusInfoFailed, entryError.code, lock);
            } else if (truncated) {
                record_status(runtime.symbols, current, SymbolStatusEntryTruncated, fullLength, lock);
            } else {
                record_status(runtime.symbols, current, SymbolStatusHandleFailed, handleCode, lock);
            }
            parents.stored(current);
            if (retry) {
                // A group member is retried with its head, so that its answer lands under it.
                if (item.marker == FetchMarker::GroupMember && currentMarker == FetchMarker::GroupHead) {
                    // The head goes into the retry list before its member, so the second pass
                    // rebuilds the group.
                    retry->add(current, FetchMarker::GroupHead);
                }
                retry->add(item.path, item.marker == FetchMarker::GroupMember && currentMarker == FetchMarker::GroupHead
                                          ? FetchMarker::GroupMember
                                          : FetchMarker::Plain);
            }
            recorded = true;
        }
        // The cursor always skips the handle block, so the next symbol's blocks stay in step.
        dataCursor += handleLength;
    }
    return {};
}

// Builds one sum request for the list and sends it, with two sub-requests per symbol. A request
// whose figures exceed the 32-bit limit, or that the device refuses as too large, is split in two.
// Splitting needs at least two paths.
OxaError OxaSymbolProvider::fetch_symbol_infos_sum(const RuntimeConfigPtr& runtime, const FetchList& list,
                                                   std::int32_t port, bool lock, FetchList* retry)
{
    const SymbolInfoRequest request =
        build_symbol_info_requests(list, runtime->codePage.load(), runtime->symbols, lock);
    // Every path was already known, was refused, or was a group head, so nothing is sent.
    if (request.count == 0) {
        return {};
    }
    if ((request.readLength > kMaxRequestBytes || request.writeData.size() > kMaxRequestBytes) &&
        list.paths.size() >= 2) {
        return fetch_symbol_infos_split(runtime, list, port, lock, retry);
    }

    OxaConnection connection(port, runtime->settings().target, runtime);
    const OxaResponse response =
        connection.sum_read_write(2 * static_cast<std::uint32_t>(request.count), request.writeData,
                                  static_cast<std::uint32_t>(request.readLength));
    // The device's size limit is not known beforehand, so its refusal leads to halves that are
    // built again from scratch.
    if (response.code == DeviceCode::RequestTooLarge && list.paths.size() >= 2) {
        return fetch_symbol_infos_split(runtime, list, port, lock, retry);
    }
    if (response.code != 0) {
        OxaErrorStream stream(response.code);
        stream << "Sum read-write request failed. It was trying to fetch the handle and info for " << request.count
               << " symbols";
        return stream.to_error();
    }
    return store_symbol_infos(response.data, request, *runtime, lock, retry);
}

OxaError OxaSymbolProvider::fetch_symbol_infos_split(const RuntimeConfigPtr& runtime, const FetchList& list,
                                                     std::int32_t port, bool lock, FetchList* retry)
{
    // The halves meet at a group boundary, so that no member is parted from its head.
    const std::size_t size = list.paths.size();
    // The cut moves down past group members, so a member stays with its head. With markers [Head,
    // Member, Member, Member, Plain], the midpoint 2 moves down to 0. The search upward then finds
    // 4, giving halves of 4 paths and 1 path.
    std::size_t n = size / 2;
    while (n > 0 && marker_at(list, n) == FetchMarker::GroupMember) {
        --n;
    }
    if (n == 0) {
        n = size / 2;
        while (n < size && marker_at(list, n) == FetchMarker::GroupMember) {
            ++n;
        }
    }
    // No group boundary exists, as in [Head, Member, Member], so the list cannot be split.
    if (n == 0 || n >= size) {
        OxaErrorStream stream(DeviceCode::RequestTooLarge);
        stream << "Sum read-write request failed. The device cannot take the handle and info request of " << size
               << " paths, and they cannot be split further";
        return stream.to_error();
    }
    const auto half = [&](std::size_t from, std::size_t to) {
        FetchList part;
        part.paths.assign(list.paths.begin() + static_cast<std::ptrdiff_t>(from),
                          list.paths.begin() + static_cast<std::ptrdiff_t>(to));
        // Markers are copied only when the list has them; a part without markers reads as all
        // Plain.
        for (std::size_t i = from; i < to && !list.markers.empty(); ++i) {
            part.markers.push_back(marker_at(list, i));
        }
        return part;
    };
    const OxaError first = fetch_symbol_infos_sum(runtime, half(0, n), port, lock, retry);
    const OxaError second = fetch_symbol_infos_sum(runtime, half(n, size), port, lock, retry);
    // Both halves are fetched even when the first fails, and the first error is returned.
    return first.failed() ? first : second;
}

// Runs two passes. The first collects cut-off and failed paths in retry. The second fetches them
// with no retry list, so there is never a third pass.
OxaError OxaSymbolProvider::fetch_symbol_infos(const RuntimeConfigPtr& runtime, const FetchList& list,
                                               std::int32_t port, bool lock)
{
    if (list.empty()) {
        return {};
    }
    FetchList retry;
    const OxaError error = fetch_symbol_infos_sum(runtime, list, port, lock, &retry);
    if (error.failed()) {
        return error;
    }
    return fetch_symbol_infos_sum(runtime, retry, port, lock, nullptr);
}

OxaError OxaSymbolProvider::update_symbols(const RuntimeConfigPtr& runtime, const std::vector<UniqueOxaPath>& paths,
                                           std::int32_t port)
{
    FetchList list;
    list.paths = paths;
    const OxaError error = fetch_symbol_infos(runtime, list, port, true);
    if (error.failed()) {
        return error;
    }
    // Paths the device reported as unknown symbol versions may be methods it knows only under "#";
    // that lookup's outcome does not change the result.
    std::vector<UniqueOxaPath> missing;
    for (const UniqueOxaPath& path : paths) {
        if (runtime->symbols.find_or_create(path, true)->statusValue == DeviceCode::SymbolVersionInvalid) {
            missing.push_back(path);
        }
    }
    fetch_missing_symbols(runtime, port, missing);
    return {};
}

void OxaSymbolProvider::fetch_missing_symbols(const RuntimeConfigPtr& runtime, std::int32_t port,
                                              const std::vector<UniqueOxaPath>& paths)
{
    FetchList list;
    for (const UniqueOxaPath& path : paths) {
        // Paths that end in an index or have no separator have no parent whose methods could be
        // searched.
        if (path.ends_with_index() || path.str().find_first_of(".#") == std::string::npos) {
            continue;
        }
        UniqueOxaPath parent = path;
        const std::string name = parent.pop_last_name().text;
        if (parent.empty() || name.empty()) {
            continue;
        }
        SymbolAccess access;
        // The path is looked up as a method only when its parent resolves to a datatype that
        // declares a method of that name.
        const SymbolAccessResult parentAccess = resolve_symbol_access(*runtime, parent, access, true);
        if (!parentAccess.datatype) {
            continue;
        }
        const auto& methods = parentAccess.datatype->methods;
        if (std::none_of(methods.begin(), methods.end(), [&](const MethodInfo& m) { return m.name == name; })) {
            continue;
        }
        // The user's path is the head, which sends nothing; the "#" form is the member that sends
        // and stores under that head.
        list.add(path, FetchMarker::GroupHead);
        UniqueOxaPath method = parent;
        method.append_method(name);
        list.add(std::move(method), FetchMarker::GroupMember);
    }
    if (list.empty()) {
        return;
    }
    // The retry list keeps each failed member with its head (store_symbol_infos), so the second
    // pass stores the answers under the paths the user wrote.
    FetchList retry;
    if (!fetch_symbol_infos_sum(runtime, list, port, true, &retry).failed()) {
        fetch_symbol_infos_sum(runtime, retry, port, true, nullptr);
    }
}

} // namespace ZuvoOxa
