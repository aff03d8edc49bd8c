// Command-line splitting.
#include "support/encoding/CommandLine.h"

#include <cctype>
#include <cstring>

namespace ZuvoSrv {

namespace {
bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
} // namespace

std::vector<std::string> split_command_line(const std::string& commandLine)
{
    std::vector<std::string> arguments;
    std::size_t pos = 0;
    // Leading whitespace is skipped; a line of only whitespace gives no arguments.
    while (pos < commandLine.size() && is_space(commandLine[pos])) {
        ++pos;
    }
    if (pos == commandLine.size()) {
        return arguments;
    }
    std::string argument;
    bool inQuotes = false;
    bool explicitEmpty = false;
    std::size_t backslashes = 0;
    for (; pos < commandLine.size(); ++pos) {
        const char c = commandLine[pos];
        // Backslashes are only counted, because what they mean depends on whether a quote follows.
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            // Before a quote, 2n backslashes give n and toggle quoting; 2n+1 give n and a literal
            // quote, so \\\" gives one backslash and a quote.
            argument.append(backslashes / 2, '\\');
            if (backslashes % 2 == 1) {
                argument.push_back('"');
            } else {
                inQuotes = !inQuotes;
                // A closing quote with nothing gathered marks an explicit empty argument, so ""
                // survives as an empty string.
                if (!inQuotes && argument.empty()) {
                    explicitEmpty = true;
                }
            }
            backslashes = 0;
            continue;
        }
        // Backslashes not followed by a quote are kept literally.
        argument.append(backslashes, '\\');
        backslashes = 0;
        if (inQuotes || !is_space(c)) {
            argument.push_back(c);
            continue;
        }
        // Unquoted whitespace ends the argument, and a run of whitespace counts as one separator.
        arguments.push_back(std::move(argument));
        argument.clear();
        while (pos + 1 < commandLine.size() && is_space(commandLine[pos + 1])) {
            ++pos;
        }
        explicitEmpty = false;
    }
    argument.append(backslashes, '\\');
    // The last argument is kept when it has text, a quote is still open, or it was an explicit "":
    // a "" gives "a" and an empty argument.
    if (!argument.empty() || inQuotes || explicitEmpty) {
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

char** command_line_to_argv(const std::string& commandLine, int& count)
{
    count = 0;
    const auto arguments = split_command_line(commandLine);
    if (arguments.empty()) {
        return nullptr;
    }
    // The C-style array is the interface; each copy is owned by the array until free_argv.
    char** argv = new char*[arguments.size()];
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        // The extra byte is value-initialised to zero, so each copy is NUL-terminated.
        argv[i] = new char[arguments[i].size() + 1]();
        std::memcpy(argv[i], arguments[i].data(), arguments[i].size());
    }
    count = static_cast<int>(arguments.size());
    return argv;
}

void free_argv(char** argv, int count)
{
    if (argv == nullptr) {
        return;
    }
    // count must be the value command_line_to_argv returned, or strings are missed or freed
    // wrongly.
    for (int i = 0; i < count; ++i) {
        delete[] argv[i];
    }
    delete[] argv;
}

} // namespace ZuvoSrv
