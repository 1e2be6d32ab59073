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

struct CombiningClassRange {
    char32_t lo, hi;
    std::uint8_t combining_class;
};

// A code point's full compatibility decomposition: `length` code points of `decomposition_data` from `start`.
struct Decomposition {
    char32_t from;
    std::uint32_t start;
    std::uint8_t length;
};

// A primary composite and the pair it composes from; sorted by (first, second).
struct Composition {
    char32_t first, second, composite;
};

extern const CategoryRange categories[];
extern const std::size_t categories_size;
extern const Range alphabetic[], uppercase[], lowercase[], grapheme_extend[], xid_start[], xid_continue[],
    white_space[];
extern const std::size_t alphabetic_size, uppercase_size, lowercase_size, grapheme_extend_size, xid_start_size,
    xid_continue_size, white_space_size;
extern const CaseMapping to_upper[], to_lower[];
extern const std::size_t to_upper_size, to_lower_size;
extern const CombiningClassRange combining_classes[];
extern const std::size_t combining_classes_size;
extern const char32_t decomposition_data[];
extern const Decomposition decompositions[];
extern const std::size_t decompositions_size;
// The same for full canonical decompositions.
extern const char32_t canonical_decomposition_data[];
extern const Decomposition canonical_decompositions[];
extern const std::size_t canonical_decompositions_size;
extern const Composition compositions[];
extern const std::size_t compositions_size;

}  // namespace pel::unicode::tables
