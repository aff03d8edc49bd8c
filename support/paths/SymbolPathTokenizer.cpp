// Symbol path tokenizer.
#include "support/paths/SymbolPathTokenizer.h"

#include "support/strings/StringSplit.h"

#include <algorithm>
#include <limits>

namespace ZuvoSrv {

SymbolPathTokenizer::SymbolPathTokenizer(const char* path) : parts(split_path(path))
{
    invalid = std::any_of(parts.begin(), parts.end(), [](const std::string& part) { return part.empty(); });
}

bool SymbolPathTokenizer::next()
{
    if (invalid) {
        return false;
    }
    if (atStart) {
        currentPart = 0;
        pieces.clear();
        currentPiece = 0;
        atStart = false;
    }
    while (currentPart < parts.size()) {
        if (currentPiece >= pieces.size()) {
            // No piece left: split the current part (also right after it became current).
            pieces = split(parts[currentPart], "[", 0);
            currentPiece = 0;
            if (!pieces.empty() && pieces[0].empty()) {
                currentPiece = 1;
            }
        } else {
            ++currentPiece;
        }
        if (currentPiece < pieces.size()) {
            std::string& piece = pieces[currentPiece];
            if (!piece.empty() && piece.back() == ']') {
                piece.pop_back();
            }
            return true;
        }
        ++currentPart;
        pieces.clear();
        currentPiece = 0;
    }
    return false;
}

const std::string& SymbolPathTokenizer::token() const
{
    return currentPiece < pieces.size() ? pieces[currentPiece] : emptyText;
}

const std::string& SymbolPathTokenizer::name() const { return is_index() ? emptyText : token(); }

bool SymbolPathTokenizer::is_index() const { return currentPiece > 0 && currentPiece < pieces.size(); }

bool SymbolPathTokenizer::try_index(std::int64_t& out) const
{
    if (!is_index()) {
        return false;
    }
    const std::string& piece = pieces[currentPiece];
    if (piece.empty()) {
        return false;
    }
    std::int64_t value = 0;
    for (char c : piece) {
        if (c < '0' || c > '9') {
            return false;
        }
        const int digit = c - '0';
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

bool SymbolPathTokenizer::is_first() const { return currentPart == 0 && (pieces.empty() || currentPiece == 0); }

bool SymbolPathTokenizer::is_last() const
{
    return currentPart + 1 == parts.size() && (currentPiece + 1 == pieces.size() || currentPiece >= pieces.size());
}

bool SymbolPathTokenizer::is_started() const { return !pieces.empty(); }

bool SymbolPathTokenizer::is_valid() const { return !invalid; }

std::size_t SymbolPathTokenizer::part_count() const { return parts.size(); }

std::size_t SymbolPathTokenizer::index_count() const { return pieces.empty() ? 0 : pieces.size() - 1; }

} // namespace ZuvoSrv
