// Small pieces of text handling that the code generator's files share: lists
// joined by a separator, and constant tables of names.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pel::codegen {

// The pieces with `sep` between them.
std::string join(const std::vector<std::string>& pieces, std::string_view sep);

// Whether the name is one of the table's.
template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// A row of a constant table: a name and the text that goes with it.
struct NamedText {
    std::string_view name;
    std::string_view text;
};

// The table's row for the name; null when it has none.
template <std::size_t N>
const NamedText* find_named(const std::array<NamedText, N>& table, std::string_view name) {
    auto row = std::find_if(table.begin(), table.end(), [&](const NamedText& entry) { return entry.name == name; });
    return row == table.end() ? nullptr : &*row;
}

}  // namespace pel::codegen
