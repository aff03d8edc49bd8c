// Symbol texts to nodes: token split, the identifier forms and browse-path resolution.
#include "extension/commands/SymbolMapping.h"

#include "connections/services/UaServiceHelper.h"
#include "mapping/names/BrowseNameEscaping.h"
#include "mapping/results/ResultCodes.h"
#include "support/paths/PathText.h"
#include "support/paths/SymbolPathTokenizer.h"
#include "text/strings/Base64.h"
#include "uaclient/codec/EncodingIds.h"

#include <limits>
#include <string_view>

namespace ZuvoOpcUa {

namespace {

// Further browse attempts after a continuation point was declared invalid twice.
constexpr int kContinuationRetries = 10;
// Batches of one level's children read before the walk gives up on a server that never ends.
constexpr int kMaxSymbolBrowseBatches = 10'000;

// Accepts one to ten ASCII digits and nothing else, so signs, blanks and the empty text are
// rejected; leading zeros are allowed ("007" gives 7). `out` is written only on success.
bool parse_uint32(std::string_view text, std::uint32_t& out)
{
    // Ten digits keep the 64-bit accumulator below 10^10, so it cannot wrap before the range check
    // below.
    if (text.empty() || text.size() > 10) {
        return false;
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    // For example "4294967296" passes the length check with ten digits but exceeds the UInt32
    // maximum by one, so it is rejected here.
    if (value > std::numeric_limits<std::uint32_t>::max()) {
        return false;
    }
    out = static_cast<std::uint32_t>(value);
    return true;
}

// The text up to its first blank: "12 extra" gives "12", a text without a blank is returned whole,
// and an empty text stays empty.
std::string first_word(const std::string& text)
{
    const std::size_t blank = text.find(' ');
    return blank == std::string::npos ? text : text.substr(0, blank);
}

bool is_bad(const UaStatus& status) { return status.isBad(); }

std::uint32_t masked(const UaStatus& status) { return UaStack::masked(status.statusCode()); }

// A continuation point counts as open only when it is neither null nor empty; both forms mean the
// listing has ended.
bool has_point(const UaByteString& continuationPoint)
{
    return !continuationPoint.is_null() && !continuationPoint.is_empty();
}

// A browse name and the name it has in object trees and the symbol list.
struct ChildName {
    std::string name;
    std::string escaped;
};

// The escaped form starts as a copy of the browse name and is escaped in place with the
// connection's settings, so both forms in the result come from the same name.
ChildName child_name(const std::shared_ptr<const AdvancedSettings>& settings,
                     const UaStack::ReferenceDescription& reference)
{
    ChildName names{reference.browseName.name().to_utf8(), {}};
    names.escaped = names.name;
    escape_browse_name(settings, names.escaped);
    return names;
}

// Every child of `parent`, browsed batch by batch to the end of the listing. False when a browse
// fails or the server does not end within kMaxSymbolBrowseBatches batches; an open continuation point
// is released then.
bool browse_all_children(const UaServiceHelper& helper, const UaSessionPtr& session, const UaNodeId& parent,
                         const std::shared_ptr<const AdvancedSettings>& settings, GroupBrowseCache::Children& children)
{
    // Children are added batch by batch, so on a false return `children` may hold a partial
    // listing; callers must only store it on true.
    UaReferenceDescriptions references;
    UaByteString continuationPoint;
    UaStatus status = helper.browse_node(session, parent, references, continuationPoint);
    // `batches` counts the batches already read, the first browse included, so at most
    // kMaxSymbolBrowseBatches batches are read.
    for (int batches = 1; status.isGood(); ++batches) {
        for (const auto& reference : references) {
            const ChildName names = child_name(settings, reference);
            children.add(names.name, names.escaped, reference.nodeId);
        }
        if (!has_point(continuationPoint)) {
            return true;
        }
        if (batches >= kMaxSymbolBrowseBatches) {
            break;
        }
        references.clear();
        status = helper.browse_next(session, parent, references, continuationPoint);
    }
    // Reached after a failed browse_next or on hitting the batch bound; a point still open is
    // released so the server can free it.
    if (has_point(continuationPoint)) {
        helper.release_continuation_point(session, references, continuationPoint);
    }
    return false;
}

} // namespace

// For example mapping "Plc" and path "a.b" give "Plc::a.b"; an empty path gives "Plc" with no
// separator.
void symbol_text_into(std::string& text, std::string_view mapping, std::string_view path)
{
    text.assign(mapping);
    if (!path.empty()) {
        text.append("::").append(path);
    }
}

bool is_symbol_text(std::string_view text, std::string_view mapping, std::string_view path)
{
    if (path.empty()) {
        return text == mapping;
    }
    // The exact length check comes first, so the prefix, the two-character separator and the
    // suffix cannot overlap: mapping "M" with path "p" matches only the four-character text
    // "M::p".
    return text.size() == mapping.size() + 2 + path.size() && text.starts_with(mapping) &&
           text.substr(mapping.size(), 2) == "::" && text.ends_with(path);
}

std::string symbol_text(const char* mapping, const char* path)
{
    std::string text;
    symbol_text_into(text, mapping, path);
    return text;
}

ExtensionResult connection_status_result(const UaHmiNamespaceConnection& connection)
{
    // No session and no attempt ended yet: nothing to tell. A namespace whose configuration took
    // its session away (an entry missing, or changed records not connected yet) answers its status.
    if (!connection.session() && connection.connection_phase() == ConnectionPhase::NotConnectedYet) {
        // This is the only case answered with Fail; every other case below answers a masked bad
        // status.
        return ExtensionResult::Fail;
    }
    const std::uint32_t status = connection.status();
    // A connection whose own status is not bad, yet cannot serve the command, answers
    // BadServerNotConnected.
    return status_result(ua_is_bad(status) ? status : OpcUa_BadServerNotConnected);
}

std::uint32_t ended_call_status(const UaHmiNamespaceConnection& connection, std::uint32_t status)
{
    // Only BadShutdown, compared after masking, is replaced; every other status is returned
    // unchanged, unmasked.
    if (UaStack::masked(status) != OpcUa_BadShutdown) {
        return status;
    }
    const std::uint32_t now = connection.status();
    return ua_is_bad(now) ? UaStack::masked(now) : OpcUa_BadServerNotConnected;
}

std::vector<std::string> symbol_text_tokens(const std::string& text)
{
    std::vector<std::string> tokens;
    for (ZuvoSrv::PathTokenAsWritten& token : ZuvoSrv::path_tokens_as_written(text.c_str())) {
        const bool plainIndex = token.isIndex && token.index != ZuvoSrv::SymbolPathTokenizer::invalidIndex;
        // Only an index the tokenizer read as a valid number is rewritten as its decimal text; any
        // other token keeps its text as written.
        tokens.push_back(plainIndex ? std::to_string(token.index) : std::move(token.text));
    }
    return tokens;
}

ExtensionResult parse_symbol_mapping(const std::string& text, const MultiConnectionHelper* connections,
                                     ParsedSymbol& out)
{
    const std::vector<std::string> tokens = symbol_text_tokens(text);
    // Token 0 is the identifier form and token 1 the namespace, so a text with fewer than two
    // tokens cannot name a node.
    if (tokens.size() < 2) {
        return ExtensionResult::InvalidSymbol;
    }
    // The form is recognised from the prefix of the whole text, here and at each form check below,
    // not from the first token.
    const bool root = std::string_view(text).starts_with("Root");
    std::string identifier;
    std::size_t firstSegment = tokens.size();
    // The Root form has no identifier, so browse segments start at token 2; the other forms carry
    // their identifier in token 2 and segments from token 3.
    if (root) {
        out.namespaceName = tokens[1];
        firstSegment = 2;
    } else if (tokens.size() >= 3) {
        out.namespaceName = tokens[1];
        identifier = tokens[2];
        firstSegment = 3;
    }
    // Segments are filled before the connection lookup, so they are present even when the
    // namespace has no connection.
    out.segments.assign(tokens.begin() + static_cast<std::ptrdiff_t>(firstSegment), tokens.end());
    out.connection = connections != nullptr ? connections->find_connection(out.namespaceName) : nullptr;
    if (!out.connection) {
        return ExtensionResult::Success;
    }

    const std::shared_ptr<const AdvancedSettings> settings = out.connection->advanced_settings();
    UaNodeId start = settings ? settings->startPoint : UaNodeId();
    if (start.is_null()) {
        start = UaNodeId(UaStack::OpcUaId_ObjectsFolder, 0);
    }
    // The connection's namespace index is narrowed to the 16 bits a node id holds.
    const auto ns = static_cast<std::uint16_t>(out.connection->namespace_index());
    // The identifier is unescaped before the first word is taken, so escaped blanks count as
    // blanks in the Numeric, GUID and ByteString forms.
    unescape_name_segment(settings, identifier);
    const std::string word = first_word(identifier);
    const UaString uri(out.namespaceName);

    out.node = start;
    if (!root) {
        const std::string_view kind(text);
        if (kind.starts_with("Numeric")) {
            // An empty identifier leaves the node at the start point instead of failing.
            if (!word.empty()) {
                std::uint32_t id = 0;
                if (!parse_uint32(word, id)) {
                    return ExtensionResult::PathNotResolved;
                }
                out.node = UaNodeId(id, ns);
            }
        } else if (kind.starts_with("String")) {
            // The String form keeps the whole identifier, blanks included, while the other forms
            // use only its first word.
            out.node = UaNodeId(UaString(identifier), ns);
        } else if (kind.starts_with("GUID")) {
            if (!word.empty()) {
                UaGuid guid;
                if (!UaGuid::from_string(word, guid)) {
                    return ExtensionResult::PathNotResolved;
                }
                out.node = UaNodeId(guid, ns);
            }
        } else if (kind.starts_with("ByteString")) {
            if (!word.empty()) {
                const auto bytes = ZuvoSrv::base64_decode_strict(word);
                // A base64 text that decodes to no bytes is rejected like one that does not
                // decode.
                if (!bytes || bytes->empty()) {
                    return ExtensionResult::PathNotResolved;
                }
                out.node = UaNodeId(UaByteString(*bytes), ns);
            }
        }
    }
    // The target carries the namespace name as its URI and server index 0; the browse walk starts
    // from it.
    out.target = UaExpandedNodeId(out.node, uri, 0);
    return ExtensionResult::Success;
}

ExtensionResult resolve_browse_path(const std::shared_ptr<UaHmiNamespaceConnection>& connection,
                                    const ZuvoSrv::Context& context, UaNodeId& node, UaExpandedNodeId& target,
                                    std::vector<std::string>& segments, GroupBrowseCache* groupChildren)
{
    const UaServiceHelper helper;
    const UaSessionPtr session = connection ? connection->session() : nullptr;
    const std::shared_ptr<const AdvancedSettings> settings = connection ? connection->advanced_settings() : nullptr;

    while (!segments.empty()) {
        // A child matches by its browse name (the segment unescaped), or by its escaped name as
        // written (the name object trees and the symbol list give it, also where an empty
        // replacement text makes the escape one-way).
        const std::string written = segments.front();
        std::string wanted = written;
        unescape_name_segment(settings, wanted);
        const UaNodeId parent = target.node_id();

        // The group's listings are used only when a whole listing is at hand; otherwise the level
        // falls through to the batch-by-batch browse below.
        if (groupChildren != nullptr) {
            const GroupBrowseCache::Children* listing = groupChildren->find(connection.get(), parent);
            GroupBrowseCache::Children all;
            // A missing listing is browsed in full only when note_browse allows it; when that
            // browse fails, the level is browsed below as usual.
            if (listing == nullptr && groupChildren->note_browse(connection.get(), parent) &&
                browse_all_children(helper, session, parent, settings, all)) {
                listing = groupChildren->store(connection.get(), parent, all);
                if (listing == nullptr) {
                    listing = &all; // over the group's bound: used for this path only
                }
            }
            if (listing != nullptr) {
                // The unescaped browse name is tried first, then the escaped name exactly as
                // written.
                const UaExpandedNodeId* child = listing->find(wanted);
                if (child == nullptr) {
                    child = listing->find_escaped(written);
                }
                if (child == nullptr) {
                    // No child carries the segment: it and the rest stay as sub-elements.
                    return ExtensionResult::Success;
                }
                target = *child;
                node = target.node_id();
                segments.erase(segments.begin());
                continue;
            }
        }

        UaReferenceDescriptions references;
        UaByteString continuationPoint;
        // The first batch's failure ends the walk with its status before anything is collected for
        // the group.
        UaStatus status = helper.browse_node(session, parent, references, continuationPoint);
        if (is_bad(status)) {
            return status_result(status.statusCode());
        }
        // The batches seen, while they are the parent's listing from its start, for the group.
        GroupBrowseCache::Children seen;
        // The listing can be kept for the group only while the batches seen form the parent's
        // listing from its start.
        bool listingWhole = groupChildren != nullptr;
        const auto keepListing = [&] {
            if (listingWhole) {
                groupChildren->store(connection.get(), parent, seen);
            }
        };
        bool matched = false;
        int batches = 0;
        while (status.isGood() && !matched) {
            // A server that keeps handing out continuation points is cut off after
            // kMaxSymbolBrowseBatches batches with BadTooManyOperations, its point released first.
            if (++batches > kMaxSymbolBrowseBatches) {
                if (has_point(continuationPoint)) {
                    helper.release_continuation_point(session, references, continuationPoint);
                }
                return status_result(OpcUa_BadTooManyOperations);
            }
            // The whole batch is still added to `seen` after a match, but only the first matching
            // child becomes the target.
            for (const auto& reference : references) {
                const ChildName names = child_name(settings, reference);
                if (listingWhole) {
                    seen.add(names.name, names.escaped, reference.nodeId);
                }
                if (!matched && (names.name == wanted || names.escaped == written)) {
                    target = reference.nodeId;
                    node = target.node_id();
                    matched = true;
                }
            }
            if (matched) {
                segments.erase(segments.begin());
                // A match with batches still pending leaves the listing incomplete, so the point
                // is released and nothing is stored; only a match in the final batch keeps the
                // listing.
                if (has_point(continuationPoint)) {
                    helper.release_continuation_point(session, references, continuationPoint);
                } else {
                    keepListing();
                }
                break;
            }
            if (!has_point(continuationPoint)) {
                // No child carries the segment: it and the rest stay as sub-elements.
                keepListing();
                return ExtensionResult::Success;
            }
            references.clear();
            status = helper.browse_next(session, parent, references, continuationPoint);
            // A good status continues the loop; a bad one other than an invalid point ends it and
            // is returned at the check after the loop.
            if (masked(status) != OpcUa_BadContinuationPointInvalid) {
                continue;
            }
            // The server forgot the point: browse again, and retry a bounded number of times.
            listingWhole = false;
            // Up to kContinuationRetries + 1 restarts, each releasing the old point and browsing
            // afresh; a restart that lists everything in one batch or fails ends the retries.
            for (int attempt = 0; attempt <= kContinuationRetries; ++attempt) {
                helper.release_continuation_point(session, references, continuationPoint);
                references.clear();
                continuationPoint = UaByteString();
                status = helper.browse_node(session, parent, references, continuationPoint);
                if (!status.isGood() || !has_point(continuationPoint)) {
                    break;
                }
                references.clear();
                status = helper.browse_next(session, parent, references, continuationPoint);
                if (masked(status) != OpcUa_BadContinuationPointInvalid) {
                    break;
                }
            }
            // When the server still declares the point invalid, the session is dropped and
            // reconnected; the loop breaks unmatched, so this status is returned below.
            if (masked(status) == OpcUa_BadContinuationPointInvalid) {
                helper.disconnect_session(session);
                connection->connect_on_demand(context, UaHmiNamespaceConnection::kCommandConnectTimeoutMs, true,
                                              connection->connect_wait_limit());
                break;
            }
        }
        // An unmatched segment here means a browse failure or the invalid-point status; a listing
        // that ended without a match has already returned Success above.
        if (!matched) {
            return status_result(status.statusCode());
        }
    }
    return ExtensionResult::Success;
}

} // namespace ZuvoOpcUa
