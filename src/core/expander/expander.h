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
#include <unordered_map>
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

// Where a macro was written: its module, with what that module declares for the code it quotes.
struct MacroHome {
    std::string module;  // the dotted name by which other modules name it; empty outside any module
    std::string file;    // the label of its file
    AliasMap aliases;    // as `written_aliases` reads them
    // The Python modules that its `pyimport`s import, by the name each binds: `pyimport statistics,
    // as: stats` binds "stats" to "statistics", `pyimport os.path` binds "os" to "os.path".
    std::multimap<std::string, std::string, std::less<>> py_imports;
    std::set<std::string, std::less<>> py_aliases;  // the names bound with `as:`
};

// One `defmacro`: its parameter names, its `do` section and the position of the definition.
// The body is never changed once collected, so every module that sees the macro shares it.
struct MacroDef {
    std::vector<std::string> params;
    std::shared_ptr<const ast::Term> body;
    Span span;
    std::shared_ptr<const MacroHome> home = nullptr;  // null only for a macro made without a file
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
using MacroKeys = std::set<MacroKey, MacroKeyLess>;

// A macro that a module's plain calls reach, with the module that defines it, and a second module
// that defines one of the same name and arity, which makes the plain call ambiguous. The names
// point into the registry.
struct SeenMacro {
    const MacroDef* def;
    const std::string* module;
    const std::string* also = nullptr;
};
using MacroSight = std::map<MacroKey, SeenMacro, MacroKeyLess>;

// One module of a build as far as macros go.
struct MacroModule {
    MacroTable macros;
    // The modules that it names by `use`, `import` or `require`, in order, each once.
    std::vector<std::string> named;
    // Its macros that no function of its file is named like: a call `Mod.name(...)` of one of these
    // that a module does not see is a macro it did not require, not a function call.
    MacroKeys owned;
    // What its plain calls reach: its own macros, else those of the modules it names (filled by
    // `MacroRegistry::link`).
    MacroSight sight;

    bool names(std::string_view module) const;
};

// The macros of every module of a build, by dotted module name.
class MacroRegistry {
public:
    // Adds a module, replacing one of the same name.
    void add(std::string name, MacroModule module);
    // Fills the sight of every module; called once all are added.
    void link();
    const MacroModule* find(std::string_view name) const;
    // Adds to `sight`, the sight of the module `own`, the macros of one more module that it names.
    void see_into(MacroSight& sight, std::string_view name, std::string_view own) const;
    // Counts `named` among the modules that `module` names, its sight included.
    void name_also(std::string_view module, const std::string& named);

private:
    std::map<std::string, MacroModule, std::less<>> modules_;
};

// The keys of the macros that a parsed file defines (`macros`, as `collect_macros` gave them) that
// no function of the file's modules is named like.
MacroKeys owned_macros(const MacroTable& macros, const ast::Term& tree);

// The function that a statement defines with `def`, `defp` or their `async` forms: its name and the
// arities that its defaults allow, `least` to `most`.
struct DefinedFunction {
    const std::string* name;
    std::uint32_t least;
    std::uint32_t most;
};
std::optional<DefinedFunction> defined_function(const ast::Term& statement);

// The functions that a module body defines, by name and by each arity that their defaults allow.
MacroKeys written_functions(const ast::Term& module_body);

// The message for a module that a build names and finds neither among its files nor, when it
// searches installed packages (under `environment`, displayed), among those.
std::string unknown_module_message(std::string_view module, const std::optional<std::string>& environment);

// The macro of that name and arity, or null.
const MacroDef* find_macro(const MacroTable& macros, std::string_view name, std::size_t arity);

// The `defmacro` definitions of one parsed file (its top level and the bodies of its
// `defmodule`s), or the first malformed or duplicate definition. Their home is `module` when it is
// given (the name by which the build knows the file), else the `defmodule` that holds them.
Result<MacroTable> collect_macros(std::string_view file, const ast::Term& tree,
                                  std::optional<std::string_view> module = std::nullopt);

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

// A macro call whose macro was written in another file: the calls that its quotations wrote take
// the call's position, which a later error in them shows with this note.
struct MovedSite {
    Span site;
    std::string macro;  // its name as written at the call
    std::string file;   // the macro's file
    Span definition;    // its `defmacro`
};

// The note "macro NAME" at the `defmacro` of the macro that wrote the code at `error`'s position,
// when that position is one of `sites` and the error has no note yet.
void note_moved_site(Diagnostic& error, std::span<const MovedSite> sites);

// The expansion state of one module.
struct Expander {
    std::string file;  // label of every diagnostic made here
    // All that the module sees when no registry is set; unused with one.
    MacroTable macros;
    std::vector<Diagnostic> warnings;     // recorded by `compile_warn`
    std::uint64_t next_expansion_id = 1;  // hygiene mark of the next invocation
    std::uint64_t steps = 0;              // terms evaluated in macro bodies, never reset

    // Set by the build layer: the macros of every module of the build, and the name among them of
    // the module being expanded, whose code sees its own macros and those of the modules it names.
    std::shared_ptr<const MacroRegistry> registry;
    std::string module;
    const MacroModule* own_module = nullptr;  // the registry's entry for `module`
    // Where the build looks for installed packages, displayed; none when it looks nowhere. A `use`
    // that an expansion writes for a module that the registry lacks is reported as the build reports
    // a module that it finds nowhere (`unknown_module_message`).
    std::optional<std::string> environment;

    // A module that a statement of the module body named by `import`, `require` or `use` after it
    // came out of an expansion: it counts as named from there on, and the build resolves it.
    struct Injected {
        std::string module;
        Span at;                // the statement whose expansion named it
        bool imported = false;  // named by `import`
    };
    std::vector<Injected> injected;
    // The module's sight with the injected modules added; none until one is injected.
    std::optional<MacroSight> injected_sight;

    // The aliases of the module whose body is being expanded, as written and as its expansions
    // declare them; null outside modules.
    AliasMap* module_aliases = nullptr;
    // The functions of the module being expanded, which its own calls reach rather than another
    // module's macro of the same name and arity, whoever wrote them.
    struct ModuleFunctions {
        // Those that its body writes, that expansions have put into it so far, and those that an
        // earlier expansion of the module found (`late_functions`).
        MacroKeys defined;
        // The calls that ran another module's macro, none of the module's functions answering yet.
        MacroKeys macro_calls;
    };
    // Null when the module sees no macro.
    ModuleFunctions* module_functions = nullptr;
    // By module: the functions that expansions put into it after a call had already run another
    // module's macro of that name and arity. Finding one stops the expansion with `expand_again`
    // set: the module is expanded again from its source, knowing them from the start.
    std::map<std::string, MacroKeys, std::less<>> late_functions;
    bool expand_again = false;
    // Whether the term being expanded stands as a statement of a module body or of the file.
    bool at_statement_level = true;
    // The macro call, written in the module, whose result is being expanded: an error that the module
    // can only mend there is placed at it.
    struct MacroSite {
        std::string name;
        Span span;
        const MacroDef* def;
    };
    std::optional<MacroSite> outer_call;
    // The call whose macro is being evaluated (in this module's file).
    Span invocation_site;
    // The macro call whose result is being expanded.
    Span result_site;
    // Set for `pelc expand`, which shows what the macros made: a result that compiling refuses at
    // module level (a hook's or a `use`'s that is no definition or module statement) is kept as made.
    bool keeps_any_result = false;

    // The homes of the macros whose quotations wrote calls, numbered from 1 by first use: the origin
    // of a call that the quotation wrote (`ast::Name::origin`).
    std::vector<const MacroHome*> origins;
    std::vector<const MacroModule*> origin_modules;  // each home's module in the registry, if any
    std::unordered_map<const MacroHome*, std::uint32_t> origin_numbers;
    // Whether each origin's home is in another file than this module's: its calls are moved to the
    // macro call in this file (`MovedSite`). Only with a registry: without one, positions stay.
    std::vector<bool> moved_origins;
    bool any_moved_origin = false;
    std::vector<MovedSite> moved_sites;

    std::uint64_t allocated = 0;     // counted against `max_allocation`, never reset
    std::size_t tree_nesting = 0;    // levels of the tree that `expand_in_place` is inside
    std::uint64_t result_size = 0;   // macro results and attribute reads, against `max_result_size`

    Expander(std::string file, MacroTable macros);
    // An expander of the module `module` of a build whose macros `registry` holds.
    Expander(std::string file, std::shared_ptr<const MacroRegistry> registry, std::string module);

    // Whether the module sees any macro: its own, or those of a module it names.
    bool sees_macros() const {
        if (!registry) return !macros.empty();
        return injected_sight ? !injected_sight->empty() : own_module && !own_module->sight.empty();
    }

    // Whether every temporary change of the state is undone, as it must be between expansions.
    bool at_rest() const {
        return tree_nesting == 0 && !module_aliases && !module_functions && !outer_call && at_statement_level;
    }

    // The expanded file, rebuilt from the tree it is given (again from a copy, should `expand_again`
    // be set).
    Result<ast::Term> expand_module(ast::Term tree);
    // Makes this expander ready to expand its module again from its source, after `expand_again`:
    // fresh, but with the same options and the functions that the last pass found late.
    void start_again();
    // Counts a function that an expansion put into the module being expanded as the module's own.
    // One that a call before it missed sets `expand_again` and fails.
    Status define_function(const ast::Term& statement);
    // A new tree with every macro call, `use` and module body expanded.
    Result<ast::Term> expand_term(const ast::Term& term, std::uint32_t depth);
    // The tree that the macro computes for `call` (its arguments unexpanded). A failure gets
    // the note "macro NAME" with the position where it arose and moves to the call.
    Result<ast::Term> invoke_macro(const MacroDef& def, std::string_view name, const ast::Call& call);
    // Expands, where it stands, the result of the macro `def` (called `name`) that `call` invoked at `depth`.
    Status expand_result(std::string_view name, const MacroDef& def, const ast::Call& call, ast::Term& result,
                         std::uint32_t depth);

    // `expand_term` for a tree that the caller gives up: it is rebuilt in place, not copied.
    Result<ast::Term> expand_owned(ast::Term term, std::uint32_t depth);
    // The same on a tree where it stands; after an error it is left half expanded.
    Status expand_in_place(ast::Term& term, std::uint32_t depth);
    Status expand_all(std::vector<ast::Term>& terms, std::uint32_t depth);
    // An error at `at` in this module's file; one raised in the body of a macro of another file is
    // labelled with that file as it leaves the body (`eval`).
    Diagnostic error(Span at, std::string message) const;
    // The depth limit met at `term`: placed at the outermost macro call, the one the module wrote.
    Diagnostic depth_limit(const ast::Term& term) const;

    // ---- which macro a call runs (scopes.cpp) ----

    // The macro that a plain call of `name` with `arity` arguments runs, if any. A call that a
    // quotation wrote (`origin` not 0) looks first where its macro was written. Two modules named that
    // both define the macro make the call ambiguous: no macro, and the entry that names them both.
    struct PlainMacro {
        const MacroDef* def = nullptr;
        const SeenMacro* ambiguous = nullptr;
        const std::string* reader = nullptr;  // the module whose names made it ambiguous
        // Another module's macro, which a function of the module would override.
        bool foreign = false;
    };
    PlainMacro plain_macro(std::uint32_t origin, std::string_view name, std::size_t arity) const;
    // The error of an ambiguous plain call at `at`.
    Diagnostic ambiguous_macro(const PlainMacro& found, std::string_view name, std::size_t arity, Span at) const;
    // The macro that `Module.name(...)` with `arity` arguments runs: the named module's, when the
    // code (or, for a call that a quotation wrote, its macro's module) sees that module.
    struct RemoteMacro {
        const MacroDef* def = nullptr;
        bool unseen = false;  // the module defines such a macro, which the code does not see
    };
    RemoteMacro remote_macro(std::uint32_t origin, const std::string& module_name, std::string_view name,
                             std::size_t arity) const;
    // The `__using__` of `arity` parameters of the module that `use` names.
    const MacroDef* using_macro(const std::string& module_name, std::size_t arity) const;
    // Counts `module_name` as named by the module from here on (by `import` when `imported`).
    void inject(const std::string& module_name, Span at, bool imported);
    // The number of the home as the origin of the calls its quotations write.
    std::uint32_t origin_of(const MacroHome* home);
    const MacroHome* home_of(std::uint32_t origin) const;
    // Whether positions in the home's file are positions in another file than this module's.
    bool elsewhere(const MacroHome* home) const { return registry && home && home->file != file; }
};

}  // namespace pel::expander
