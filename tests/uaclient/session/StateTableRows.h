// The rows of a state table written as a comment at the top of a source header, read back so that
// a test can hold the table the code applies to the one its comment shows.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace UaTest {

inline std::string state_table_cell(const std::string& cell)
{
    const auto first = cell.find_first_not_of(' ');
    const auto last = cell.find_last_not_of(' ');
    return first == std::string::npos ? std::string() : cell.substr(first, last - first + 1);
}

// The rows "state -> event -> next state" of the "// | state | event | next state | ..." table
// before the #pragma of `header` (a path below ZUVO_SOURCE_DIR); the heading, the rule and
// continuation lines (an empty first cell) are left out.
inline std::vector<std::string> state_table_rows(const std::string& header)
{
    const char* root = std::getenv("ZUVO_SOURCE_DIR");
    std::ifstream file(std::string(root != nullptr ? root : ".") + "/" + header);
    std::vector<std::string> rows;
    std::string line;
    while (std::getline(file, line) && line.rfind("#pragma", 0) != 0) {
        if (line.rfind("// |", 0) != 0) {
            continue;
        }
        std::vector<std::string> cells;
        std::stringstream stream(line.substr(4));
        std::string cell;
        while (std::getline(stream, cell, '|')) {
            cells.push_back(state_table_cell(cell));
        }
        if (cells.size() >= 3 && !cells[0].empty() && cells[0] != "state" &&
            cells[0].find("---") == std::string::npos) {
            rows.push_back(cells[0] + " -> " + cells[1] + " -> " + cells[2]);
        }
    }
    return rows;
}

} // namespace UaTest
