// Splitting a command line into arguments by the Windows rules for quotes and backslashes,
// and the C-style argument array built from it.
#pragma once

#include <string>
#include <vector>

namespace ZuvoSrv {

// Arguments separated by white space; double quotes group, 2n backslashes before a quote give
// n backslashes and a quote that toggles quoting, 2n+1 give n backslashes and a literal quote;
// an empty quoted pair gives an empty argument.
std::vector<std::string> split_command_line(const std::string& commandLine);

// An array of `count` NUL-terminated copies of the arguments, or null (count 0) when there are
// none. Release it with free_argv.
char** command_line_to_argv(const std::string& commandLine, int& count);
void free_argv(char** argv, int count);

} // namespace ZuvoSrv
