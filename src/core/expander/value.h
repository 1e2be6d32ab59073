// Values of the macro-body interpreter: immutable trees with shared children.
//
// They mirror `ast::Term`, but a value is never changed once built, so binding,
// looking up, taking an element or splicing shares nodes instead of copying
// whole subtrees. Every node knows its size and depth, so the limits on what a
// macro may build are checked in constant time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ast/ast.h"
#include "diag/diag.h"

namespace pel::expander {

struct Expander;
struct Node;
using Value = std::shared_ptr<const Node>;

// A string piece: literal text or an interpolated (quoted) value.
using StrPieceV = std::variant<std::string, Value>;
struct StrV {
    std::vector<StrPieceV> parts;
};
// A list is a window on a shared element store, so its tail costs nothing.
struct ListV {
    std::shared_ptr<const std::vector<Value>> store;
    std::size_t offset = 0;

    std::span<const Value> items() const { return std::span<const Value>(*store).subspan(offset); }
};
struct TupleV {
    std::vector<Value> items;
};
struct MapV {
    std::vector<std::pair<Value, Value>> entries;
};
struct PairV {
    std::string key;
    Value value;
};
struct DotV {
    Value base;
    std::string name;
    bool is_call;
    std::uint32_t origin = 0;  // as `ast::Dot::origin`
};
struct ApplyV {
    Value fn;
    std::uint32_t origin = 0;
};
using CalleeV = std::variant<ast::Name, DotV, ApplyV>;
struct CallV {
    CalleeV callee;
    std::vector<Value> args;
    Span span;

    const std::string* name() const {
        const ast::Name* n = std::get_if<ast::Name>(&callee);
        return n ? &n->name : nullptr;
    }
};

struct Node {
    using Kind = std::variant<ast::Int, ast::Float, ast::Bool, ast::Nil, StrV, ast::Atom, ast::PyRef, ast::Var,
                              ast::Alias, ListV, TupleV, MapV, PairV, CallV>;
    Kind kind;
    std::uint64_t size = 1;  // nodes and text bytes, shared parts counted each time they occur
    std::uint32_t depth = 1;
    bool has_nan = false;  // a NaN somewhere inside, which makes the value unequal to itself

    template <class T>
    const T* as() const {
        return std::get_if<T>(&kind);
    }
};

// A node with its size, depth and NaN flag computed; no limit is checked.
Value make_node(Node::Kind kind);
// The same, counted against the expander's limits; a value over a limit fails at `at`.
Result<Value> build(Expander& ex, Node::Kind kind, Span at);
// A list of the given elements, counted against the limits.
Result<Value> build_list(Expander& ex, std::vector<Value> items, Span at);
// The list of the elements of `list` after the first `skip`; shares the store.
Value list_tail(const Value& list, std::size_t skip);
Value nil_value();
Value bool_value(bool b);
// Fails when a value of this many nodes and text bytes would break the size limit.
Status check_size(const Expander& ex, std::uint64_t size, Span at);
// A string made of one text part.
Result<Value> build_str(Expander& ex, std::string text, Span at);

// Conversions between trees and values. `from_term` copies a tree that the program wrote;
// `materialize` turns a value into a tree, counting its nodes against the allocation limit.
Value from_term(const ast::Term& term);
Result<ast::Term> materialize(Expander& ex, const Value& value, Span at);
// `materialize` for the result of a macro called at `site`: a call that a quotation of a macro
// written in another file wrote takes that position, the only one in this module's file. A result
// too large is refused at `defined`, the macro's definition, whose body made it.
Result<ast::Term> materialize_result(Expander& ex, const Value& value, Span site, Span defined);
// `from_term`, counted against the limits like `build`.
Result<Value> copy_term(Expander& ex, const ast::Term& term, Span at);

// Structural equality, as for trees: a NaN equals nothing, calls compare their positions.
bool equal(const Value& a, const Value& b);
// The text of a string whose parts are all text.
std::optional<std::string> plain_text(const Value& value);
bool truthy(const Value& value);

// Debug text of the value, as messages quote it.
Result<std::string> debug_text(Expander& ex, const Value& value, Span at);
// The text of a plain string, else the printed value without trailing white space.
Result<std::string> term_to_display(Expander& ex, const Value& value, Span at);

}  // namespace pel::expander
