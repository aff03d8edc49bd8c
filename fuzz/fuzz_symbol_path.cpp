// Fuzzes the symbol path tokenizer: any text gives tokens or "invalid", never a crash; the tokens
// of a valid path put back together give a path that tokenizes the same way.
#include "fuzz/FuzzSupport.h"
#include "support/paths/SymbolPathTokenizer.h"

#include <string>
#include <vector>

namespace {

struct Token {
    std::string text;
    bool isIndex = false;
    std::int64_t index = 0;
    bool operator==(const Token&) const = default;
};

std::vector<Token> tokens_of(const std::string& path, bool& valid)
{
    ZuvoSrv::SymbolPathTokenizer tokenizer(path.c_str());
    std::vector<Token> tokens;
    while (tokenizer.next()) {
        tokens.push_back({tokenizer.token(), tokenizer.is_index(), tokenizer.index()});
        ZuvoFuzz::require(tokens.size() <= path.size() + 1, "more tokens than characters");
    }
    valid = tokenizer.is_valid();
    return tokens;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The tokenizer reads a C string: the text up to the first NUL.
    const std::string path(ZuvoFuzz::as_text(data, size).substr(0, ZuvoFuzz::as_text(data, size).find('\0')));
    bool valid = false;
    const std::vector<Token> tokens = tokens_of(path, valid);
    if (!valid || tokens.empty()) {
        return 0;
    }
    // Rebuild: names joined by "::", each index as "[token]" after its name.
    std::string rebuilt;
    bool first = true;
    for (const Token& token : tokens) {
        if (!token.isIndex) {
            if (!first) {
                rebuilt += "::";
            }
            rebuilt += token.text;
        } else {
            rebuilt += "[" + token.text + "]";
        }
        first = false;
    }
    bool rebuiltValid = false;
    const std::vector<Token> again = tokens_of(rebuilt, rebuiltValid);
    // Pieces holding "::", "[" or "]", and parts that begin with an index, cannot be rebuilt
    // unambiguously; only clean paths are compared.
    if (path.front() == '[' || path.find("::[") != std::string::npos) {
        return 0;
    }
    for (const Token& token : tokens) {
        if (token.text.find_first_of("[]:") != std::string::npos || token.text.empty()) {
            return 0;
        }
    }
    ZuvoFuzz::require(rebuiltValid, "rebuilt path invalid");
    ZuvoFuzz::require(again == tokens, "rebuilt path tokenizes differently");
    return 0;
}
