// Building and cutting symbol path texts: appending members and indices, turning JSON schema
// pointers into path patterns, and taking paths apart.
#pragma once

#include "host/api/ValueType.h"
#include "support/paths/SymbolPathTokenizer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ZuvoSrv {

// Vector: "[element]"; map or struct: "::" (when the path is not empty) and the element;
// any other container type appends nothing.
void append_path_element(std::string& path, const std::string& element, ValueType container);
// "[index]".
void append_path_index(std::string& path, std::uint64_t index);

// #/properties/motor/items/properties/speed -> motor::*::speed.
std::string schema_pointer_to_path(const std::string& pointer);

// Rebuilds the path from the tokens: names joined by "::", indices as "[n]" with their decimal
// value; an index piece that is not a valid index keeps its text ("a[x]").
std::string path_from_tokens(SymbolPathTokenizer tokenizer);

// The text before the first "::", cut again before its first '['.
std::string first_path_name(const char* path);
// The names of the path's parts as written (each part's text before its first '['), in order, for
// the parts that have one: the tokenizer's name tokens, except that a ']' that closes no index
// stays in its name ("Speed]" is no name "Speed").
std::vector<std::string> path_names_as_written(const char* path);
// A token of a symbol path as written: a name, or an index with its text and its value (the
// tokenizer's index(): SymbolPathTokenizer::invalidIndex for a piece that is not a plain decimal
// number).
struct PathTokenAsWritten {
    std::string text;
    bool isIndex = false;
    std::int64_t index = 0;
};
// The tokens of the path as every reader of a symbol path takes them (commands, "GetSchema", the
// schema lookup): the tokenizer's tokens, but each name as written, so that a ']' that closes no
// index stays in its name ("Int32]" names no Int32, "a]::b" no a) and the path can only select
// what carries that name. An invalid path (an empty "::" part) has no tokens.
std::vector<PathTokenAsWritten> path_tokens_as_written(const char* path);
// The path without its first name and without the "::" that followed it.
std::string path_tail(const char* path);
// The token at the 1-based position; empty for position 0, beyond the last token or an
// invalid path.
std::string path_token_at(const char* path, std::uint64_t position);
std::string path_separator();

// Splits off the last element: a::b -> a and b; b[3] -> b and 3; a::b[3] -> a::b and [3].
void split_last_path_element(std::string& path, std::string& last);

} // namespace ZuvoSrv
