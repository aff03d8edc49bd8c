// Walks a symbol path such as Plant::Pumps[3]::Speed token by token, telling member names from
// array indices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ZuvoSrv {

// Parts are separated by "::"; each part splits at '[' into pieces: the first piece is the
// name, every further piece an index (one trailing ']' removed). A part that begins with '['
// yields index tokens only. An empty part (leading, trailing or doubled "::") makes the whole
// path invalid, and an invalid path yields no token. The path text is copied.
//
// Used by one thread at a time; it holds no reference to the caller's text.
class SymbolPathTokenizer {
public:
    // Result of index() for a piece that is not a valid index.
    static constexpr std::int64_t invalidIndex = -1;

    explicit SymbolPathTokenizer(const char* path);

    // Moves to the next token; false when the path is invalid or no token is left.
    bool next();

    // Defined only after next() returned true.
    const std::string& token() const;
    const std::string& name() const;
    bool is_index() const;
    // The index token read as a decimal number: digits only (leading zeros allowed), at most
    // INT64_MAX. A name token gives 0. Any other piece (empty, signed, non-digit or out of
    // range) gives invalidIndex, so a malformed index never silently selects an element.
    std::int64_t index() const;
    // The same reading, reported as success or failure; out is written only on success.
    bool try_index(std::int64_t& out) const;
    bool is_first() const;
    bool is_last() const;

    bool is_started() const;
    bool is_valid() const;
    std::size_t part_count() const;
    std::size_t index_count() const;

private:
    bool atStart_ = true;
    bool invalid_ = false;
    std::string emptyText_;
    std::vector<std::string> parts_;
    std::size_t currentPart_ = 0;
    std::vector<std::string> pieces_;
    std::size_t currentPiece_ = 0; // == pieces.size() when no piece is current
};

} // namespace ZuvoSrv
