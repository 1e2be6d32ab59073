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
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ast/ast.h"
#include "diag/diag.h"

namespace pel::expander {

using ast::AliasMap;

// The `alias` statements of a module body as written (`alias Shop.Item`, `alias Shop.Item, as: I`),
// a later one of the same name replacing an earlier one; malformed ones are the code generator's to report.
AliasMap written_aliases(const ast::Term& module_body);
// Every alias in `term` resolved with `aliases` and marked as resolved, so that the aliases of
// the module that later reads the term no longer apply to it.
void resolve_aliases_in(ast::Term& term, const AliasMap& aliases);

// One `defmacro`: its parameter names, its `do` section and the position of the definition.
// The body is never changed once collected, so every module that merges the macro shares it.
struct MacroDef {
    std::vector<std::string> params;
    std::shared_ptr<const ast::Term> body;
    Span span;
    // The aliases of the module that defines it, with which its quotations resolve theirs
    // (null for a macro outside any module).
    std::shared_ptr<const AliasMap> aliases = nullptr;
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

// The macros that each module of a build defines itself, by dotted module name, less those named
// like one of its functions: a call `Mod.name(...)` of one that a module does not see is a macro
// that the module did not require, not a function call.
using MacroOwners = std::map<std::string, std::set<MacroKey, MacroKeyLess>, std::less<>>;

// The keys of the macros that a parsed file defines (`macros`, as `collect_macros` gave them) that
// no function of the file's modules is named like.
std::set<MacroKey, MacroKeyLess> owned_macros(const MacroTable& macros, const ast::Term& tree);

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

    // Set by the build layer when it knows the macros of other modules; null: none known.
    std::shared_ptr<const MacroOwners> macro_owners;
    // The written aliases of the module whose body is being expanded; null outside modules.
    const AliasMap* module_aliases = nullptr;
    // The macro call, written in the module, whose result is being expanded: an error that the module
    // can only mend there is placed at it.
    struct MacroSite {
        std::string name;
        Span span;
    };
    std::optional<MacroSite> outer_call;

    std::uint64_t allocated = 0;     // counted against `max_allocation`, never reset
    std::size_t tree_nesting = 0;    // levels of the tree that `expand_in_place` is inside
    std::uint64_t result_size = 0;   // macro results and attribute reads, against `max_result_size`

    Expander(std::string file, MacroTable macros);

    // Whether every temporary change of the state is undone, as it must be between expansions.
    bool at_rest() const { return tree_nesting == 0 && !module_aliases && !outer_call; }

    // The expanded file, rebuilt from the tree it is given.
    Result<ast::Term> expand_module(ast::Term tree);
    // A new tree with every macro call, `use` and module body expanded.
    Result<ast::Term> expand_term(const ast::Term& term, std::uint32_t depth);
    // The tree that the macro computes for `call` (its arguments unexpanded). A failure gets
    // the note "macro NAME" with the position where it arose and moves to the call.
    Result<ast::Term> invoke_macro(const MacroDef& def, std::string_view name, const ast::Call& call);
    // Expands, where it stands, the result of the macro `name` that `call` invoked at `depth`.
    Status expand_result(std::string_view name, const ast::Call& call, ast::Term& result, std::uint32_t depth);

    // `expand_term` for a tree that the caller gives up: it is rebuilt in place, not copied.
    Result<ast::Term> expand_owned(ast::Term term, std::uint32_t depth);
    // The same on a tree where it stands; after an error it is left half expanded.
    Status expand_in_place(ast::Term& term, std::uint32_t depth);
    Status expand_all(std::vector<ast::Term>& terms, std::uint32_t depth);
    Diagnostic error(Span at, std::string message) const;
};

}  // namespace pel::expander
