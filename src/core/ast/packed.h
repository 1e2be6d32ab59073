// A tree written as bytes: every node in source order, its texts and numbers
// inline, positions as differences. It takes about a tenth of the memory of
// the tree, which is what a tree waiting to be built costs the build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "ast/ast.h"

namespace pel::ast {

struct PackedTree {
    std::vector<std::uint8_t> bytes;
};

PackedTree pack(const Term& tree);

struct CheckedPack {
    PackedTree packed;
    // Where the tree nests more than the limit given to `pack`, as `find_too_deep` tells it; the
    // tree is then left unpacked.
    std::optional<Span> too_deep;
};

// The tree packed, and its depth checked against `depth_limit` on the way: a tree that nothing
// has walked yet is measured by the walk that packs it.
CheckedPack pack(const Term& tree, std::size_t depth_limit);

struct UnpackedTree {
    Term tree;
    // Where the tree nests more than the limit given to `unpack`, as
    // `find_too_deep` tells it; the tree is then left out.
    std::optional<Span> too_deep;
};

// The tree again, equal to the one packed, and its depth checked against
// `depth_limit` on the way. Neither packing nor unpacking recurses.
UnpackedTree unpack(const PackedTree& packed, std::size_t depth_limit);

}  // namespace pel::ast
