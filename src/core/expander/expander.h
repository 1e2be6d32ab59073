// Compile-time macros: `collect_macros` gathers the `defmacro` definitions of a
// parsed file into a table keyed by (name, arity); an `Expander` expands one
// module, evaluating macro bodies in a small interpreter with quasiquotation
// and hygiene, expanding `use`, and processing user-defined module attributes
// and `@on_definition` hooks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ast/ast.h"
#include "diag/diag.h"

namespace pel::expander {

// One `defmacro`: its parameter names, its `do` section and the position of the definition.
// The body is never changed once collected, so every module that merges the macro shares it.
struct MacroDef {
    std::vector<std::string> params;
    std::shared_ptr<const ast::Term> body;
    Span span;
};

struct MacroKey {
    std::string name;
    std::uint32_t arity = 0;
};
struct MacroKeyView {
    std::string_view name;
    std::uint32_t arity = 0;
};

// Orders keys by name, then arity; accepts views so lookups need no allocation.
struct MacroKeyLess {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
        int c = std::string_view(a.name).compare(std::string_view(b.name));
        return c < 0 || (c == 0 && a.arity < b.arity);
    }
};

using MacroTable = std::map<MacroKey, MacroDef, MacroKeyLess>;

// The macro of that name and arity, or null.
const MacroDef* find_macro(const MacroTable& macros, std::string_view name, std::size_t arity);

// The `defmacro` definitions of one parsed file (its top level and the bodies of its
// `defmodule`s), or the first malformed or duplicate definition.
Result<MacroTable> collect_macros(std::string_view file, const ast::Term& tree);

// Call names that are never expanded as macros, whatever the table holds.
bool is_reserved_name(std::string_view name);

// Macro calls nest at most this deep.
inline constexpr std::uint32_t max_expansion_depth = 64;
// Macro bodies evaluate at most this many terms in one module.
inline constexpr std::uint64_t max_eval_steps = 1'000'000;
// No value that a macro body builds holds more nodes and text bytes than this,
// counting shared parts each time they occur.
inline constexpr std::uint64_t max_value_size = 10'000'000;
// Nor is it nested deeper than the later stages walk.
inline constexpr std::uint32_t max_value_depth = ast::max_tree_depth;
// Nodes, element slots and text bytes that macro bodies may allocate in one module: a
// bound on time, since the step limit does not bound what one step costs.
inline constexpr std::uint64_t max_allocation = 1'000'000'000;
// Nodes and text bytes of all the macro results of one module together, and of the
// attribute values that its reads copy: what expansion adds to the tree that every
// later stage holds and walks. Values in macro bodies share their parts; results
// and reads are trees of their own.
inline constexpr std::uint64_t max_result_size = 2'000'000;

// The expansion state of one module.
struct Expander {
    std::string file;  // label of every diagnostic made here
    MacroTable macros;
    std::vector<Diagnostic> warnings;     // recorded by `compile_warn`
    std::uint64_t next_expansion_id = 1;  // hygiene mark of the next invocation
    std::uint64_t steps = 0;              // terms evaluated in macro bodies, never reset

    std::uint64_t allocated = 0;     // counted against `max_allocation`, never reset
    std::size_t tree_nesting = 0;    // levels of the tree that `expand_owned` is inside
    std::uint64_t result_size = 0;   // macro results and attribute reads, against `max_result_size`

    Expander(std::string file, MacroTable macros);

    // The expanded file, rebuilt from the tree it is given.
    Result<ast::Term> expand_module(ast::Term tree);
    // A new tree with every macro call, `use` and module body expanded.
    Result<ast::Term> expand_term(const ast::Term& term, std::uint32_t depth);
    // The tree that the macro computes for `call` (its arguments unexpanded). A failure gets
    // the note "macro NAME" with the position where it arose and moves to the call.
    Result<ast::Term> invoke_macro(const MacroDef& def, std::string_view name, const ast::Call& call);

    // `expand_term` for a tree that the caller gives up: it is rebuilt in place, not copied.
    Result<ast::Term> expand_owned(ast::Term term, std::uint32_t depth);
    Status expand_all(std::vector<ast::Term>& terms, std::uint32_t depth);
    Diagnostic error(Span at, std::string message) const;
};

}  // namespace pel::expander
