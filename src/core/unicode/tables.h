// Layout of the generated Unicode tables (tables.cpp); read through unicode.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "unicode/unicode.h"

namespace pel::unicode::tables {

struct Range {
    char32_t lo, hi;
};

struct CategoryRange {
    char32_t lo, hi;
    Gc category;
};

// Up to three code points; unused slots are 0.
struct CaseMapping {
    char32_t from;
    char32_t to[3];
};

extern const CategoryRange categories[];
extern const std::size_t categories_size;
extern const Range alphabetic[], uppercase[], lowercase[], grapheme_extend[], xid_start[], xid_continue[],
    white_space[];
extern const std::size_t alphabetic_size, uppercase_size, lowercase_size, grapheme_extend_size, xid_start_size,
    xid_continue_size, white_space_size;
extern const CaseMapping to_upper[], to_lower[];
extern const std::size_t to_upper_size, to_lower_size;

}  // namespace pel::unicode::tables
