// Symbol path tokenizer.
#include "support/paths/SymbolPathTokenizer.h"

#include "support/strings/StringSplit.h"

#include <algorithm>
#include <limits>

namespace ZuvoSrv {

SymbolPathTokenizer::SymbolPathTokenizer(const char* path) : parts_(split_path(path))
{
    // An empty part anywhere makes next() fail from its first call, so "a::::b" yields no token at
    // all rather than "a" and "b".
    invalid_ = std::any_of(parts_.begin(), parts_.end(), [](const std::string& part) { return part.empty(); });
}

bool SymbolPathTokenizer::next()
{
    if (invalid_) {
        return false;
    }
    if (atStart_) {
        currentPart_ = 0;
        pieces_.clear();
        currentPiece_ = 0;
        atStart_ = false;
    }
    while (currentPart_ < parts_.size()) {
        if (currentPiece_ >= pieces_.size()) {
            // No piece left: split the current part (also right after it became current).
            pieces_ = split(parts_[currentPart_], "[", 0);
            currentPiece_ = 0;
            // A part that begins with '[' splits into an empty first piece; skipping it makes
            // "[3]" yield only the index token "3".
            if (!pieces_.empty() && pieces_[0].empty()) {
                currentPiece_ = 1;
            }
        } else {
            // The previous call left a piece current, so this moves to the next one, e.g. from
            // "Pumps" to "3]" in "Pumps[3]".
            ++currentPiece_;
        }
        if (currentPiece_ < pieces_.size()) {
            std::string& piece = pieces_[currentPiece_];
            // One closing ']' is dropped from the current piece in place, so a later token() gives
            // "3" for "3]".
            if (!piece.empty() && piece.back() == ']') {
                piece.pop_back();
            }
            return true;
        }
        // The part is used up. Clearing pieces_ makes the next turn of the loop split the
        // following part, and after the last part token() returns the empty text.
        ++currentPart_;
        pieces_.clear();
        currentPiece_ = 0;
    }
    return false;
}

const std::string& SymbolPathTokenizer::token() const
{
    return currentPiece_ < pieces_.size() ? pieces_[currentPiece_] : emptyText_;
}

const std::string& SymbolPathTokenizer::name() const { return is_index() ? emptyText_ : token(); }

bool SymbolPathTokenizer::is_index() const { return currentPiece_ > 0 && currentPiece_ < pieces_.size(); }

bool SymbolPathTokenizer::try_index(std::int64_t& out) const
{
    if (!is_index()) {
        return false;
    }
    const std::string& piece = pieces_[currentPiece_];
    if (piece.empty()) {
        return false;
    }
    std::int64_t value = 0;
    for (char c : piece) {
        if (c < '0' || c > '9') {
            return false;
        }
        const int digit = c - '0';
        // The check comes before multiplying. With value 922337203685477580, digit 7 still fits
        // and gives INT64_MAX, but digit 8 fails, since (INT64_MAX - 8) / 10 is
        // 922337203685477579.
        if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) {
            return false;
        }
        value = value * 10 + digit;
    }
    out = value;
    return true;
}

std::int64_t SymbolPathTokenizer::index() const
{
    if (!is_index()) {
        return 0;
    }
    std::int64_t value = invalidIndex;
    return try_index(value) ? value : invalidIndex;
}

bool SymbolPathTokenizer::is_first() const { return currentPart_ == 0 && (pieces_.empty() || currentPiece_ == 0); }

bool SymbolPathTokenizer::is_last() const
{
    return currentPart_ + 1 == parts_.size() &&
           (currentPiece_ + 1 == pieces_.size() || currentPiece_ >= pieces_.size());
}

bool SymbolPathTokenizer::is_started() const { return !pieces_.empty(); }

bool SymbolPathTokenizer::is_valid() const { return !invalid_; }

std::size_t SymbolPathTokenizer::part_count() const { return parts_.size(); }

// Counts the index pieces of the current part: "a[1][2]" gives 2, and "[3]" gives 1 because its
// empty leading piece is the one subtracted.
std::size_t SymbolPathTokenizer::index_count() const { return pieces_.empty() ? 0 : pieces_.size() - 1; }

} // namespace ZuvoSrv
