// What the emission of a module's code works with and what it leaves behind.
//
// The scratch is the emitters' working state: temporaries and their counters,
// and where the code being emitted stands (its function, definition, frames,
// rescue clauses, type expansions), each changed only through a scope guard
// that undoes it, so that it is at rest between definitions. The record is
// what the emitted code needs and refers to (import lines, helpers, type
// variables, the names it reads, the references that only the whole module
// can judge, warnings): judged once the module is emitted, and read by the
// build layer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ast/ast.h"
#include "codegen/codegen.h"
#include "diag/diag.h"

namespace pel::codegen {

// ---- the scratch ----

// The function whose body is being compiled, as the tail-call emitter sees it.
struct CurrentFn {
    std::string name;
    std::set<std::uint64_t> arities;
    std::optional<std::vector<std::string>> params;  // Python names a tail self-call assigns directly
    // Python texts of the trailing default values: a tail self-call that leaves out the last k
    // parameters rebinds them to the last k of these.
    std::vector<std::string> defaults;
};

// What the code generator knows of the function whose body is being compiled. `compile_fun` makes
// one on its own stack and enters it for the function's lifetime: a nested function's frame hides
// the enclosing one's and nothing of either outlives its function, error returns included.
struct FnFrame {
    // The names the function binds (`lint_function`): an anonymous function inside captures them.
    std::set<std::string> scope;
    // How many places bind each name (`scope_binders`; parameters and captures count).
    std::map<std::string, std::size_t> binding_sites;
    // How many of those places are the variable of a rescue clause.
    std::map<std::string, std::size_t> rescue_sites;
    // The names that stay bound past the place that binds them (parameters, captures, `=` patterns,
    // rescue variables: `sequential_binds`).
    std::set<std::string> lasting_binds;
    // The names bound by the heads of the `case` clauses whose bodies are being compiled, innermost last.
    std::vector<std::set<std::string>> clause_binds;
};

// Where the code being emitted stands to the rescue clauses around it. A bare `raise` re-raises the
// exception that a rescue clause handles, which Python knows only while that clause runs.
enum class RescueScope : std::uint8_t {
    None,      // no rescue clause around it
    Clause,    // in a rescue clause, in the Python function that holds the clause
    NestedFn,  // in an anonymous function written in one, which may run after the clause has ended
};

// What one compilation of an anonymous function took from the module: temporaries and lifted
// function numbers, and the helpers and imports it added. It depends only on the fn's own tree.
struct FnUsage {
    std::uint64_t tmps = 0;
    std::uint64_t closures = 0;
    std::set<std::string> helpers;
    std::set<std::string> py_imports;
    std::set<std::string> module_imports;
};

// An anonymous function is first tried as a lambda; a failed try is thrown away and the fn compiled
// again as a local def, and so is everything nested in it. What a thrown-away compilation used is
// learnt once per fn and then replayed instead of compiled again, which keeps nested fns linear.
struct FnReplay {
    std::optional<FnUsage> failed_try;
    // A local def compiled inside a lambda try, whose text goes with the try.
    std::optional<FnUsage> discarded_lift;
};

// What the expression text emitted so far does that the order of its operands could make visible
// (emit/evaluation_order.h): the variables it reads and the functions it calls, and the calls and the
// variable bindings of the statements hoisted ahead of it. Each event is numbered in emission order;
// when text moves into a hoisted statement, its calls become hoisted calls and its reads stop mattering.
// Events are recorded only while an operand list is open.
struct EmitEvents {
    std::uint64_t next = 0;
    std::map<std::uint64_t, std::string> reads;
    std::set<std::pair<std::string, std::uint64_t>> reads_by_name;
    std::set<std::uint64_t> calls;
    std::set<std::uint64_t> hoisted_calls;
    std::map<std::uint64_t, std::string> hoisted_binds;
    std::size_t open_lists = 0;
};

inline constexpr std::size_t kNoTypeFrame = static_cast<std::size_t>(-1);

// A use of a named type whose declaration's body is being translated. Every type name is read where it
// is written: a name of the body among the declaring module's types, a parameter of the body as the
// argument of the use, and that argument in the text that holds the use.
struct TypeFrame {
    std::string qualified;  // "Geo.pair": the declaring module, ".", the type name
    const std::vector<std::string>* params;
    std::span<const ast::Term> args;
    std::size_t outer;  // the frame whose text holds the use; `kNoTypeFrame`: a @spec of this module
    Span entry;         // where this module's own text leads into the declaration
};

// The definition whose code is being emitted: a function with its decorators and default values, a
// module constant or a struct field's default. A plain call of the name of one of its variables calls
// that variable's value, unless the naming plan gives the variable a Python name of its own, so the
// names are asked for when such a call names no function; they are found on the first asking.
struct DefinitionVars {
    std::vector<const ast::Term*> terms;
    // Their `hygienic_name`s, by `python_identity`.
    std::optional<std::map<std::string, std::string, std::less<>>> names;
};

// The names that the unbound-variable lint accepts unbound: the module's functions and what its imports
// bind, with the sizes of `functions` and `py_imports` they were taken from (both only grow).
struct KnownNames {
    std::set<std::string> names;
    std::size_t functions = 0;
    std::size_t imports = 0;
};

struct EmissionScratch {
    // Temporary names allocated while a statement is compiled, and the module's one counter of them.
    std::vector<std::string> temps;
    std::uint64_t tmp_counter = 0;
    // Numbers the functions lifted from anonymous ones.
    std::uint64_t closure_counter = 0;

    // The function whose body is being compiled: its frame (null at module level) and, while a tail
    // self-call may restart it, the tail-call target.
    FnFrame* fn_frame = nullptr;
    std::optional<CurrentFn> current_fn;
    // The definition being emitted (null outside one), and its name as `NamingPlan::variables` keys it
    // ("" at module level).
    DefinitionVars* definition = nullptr;
    std::string_view naming_owner;
    // The load-time use whose expression is being emitted; none inside a function body, which runs later.
    std::optional<LoadUse> load_use;
    // Where the code being emitted stands: the innermost call around it, or its definition. An error about
    // a term that has no position of its own (a module name) is placed there.
    Span emitting_at;
    // The uses of named types whose expansion is in progress, each after the one it was met in, and the
    // frame whose text is being translated (`kNoTypeFrame`: a @spec of this module).
    std::vector<TypeFrame> type_stack;
    std::size_t type_context = kNoTypeFrame;
    // The body being compiled belongs to an `async def`.
    bool in_async = false;
    // Whether an `await` was emitted since the right operand of the innermost `and`/`or` began: such an
    // operand cannot stand in the helper's lambda.
    bool awaited = false;
    RescueScope rescue_scope = RescueScope::None;
    // The parameters (by `hygienic_name`) of the lambdas whose bodies are being compiled, innermost
    // last: a variable `raise` that one of them binds is read, not a bare `raise`.
    std::vector<const std::vector<std::string>*> lambda_scopes;
    // How many lambda tries enclose the code being compiled.
    std::uint32_t lambda_tries = 0;
    // Whether the expressions of `pel>` examples are being compiled.
    bool compiling_examples = false;
    EmitEvents events;
    // Variables that the comprehension being compiled binds under a Python name of their own, because
    // a clause before the binding reads the enclosing variable of the same name (emit/comprehensions.cpp).
    std::map<std::string, std::string> own_names;

    // Per fn node of the tree (emit/closures.cpp). Nodes are told apart by address, so every tree that the
    // code generator builds itself is kept in `made_trees` until the module is compiled.
    std::unordered_map<const ast::Call*, FnReplay> fn_replays;
    // Trees rewritten from a node of the module's (the `case` form of a `with`, a capture body with
    // named placeholders), made once per node: compiling a node again finds the same tree.
    std::deque<ast::Term> made_trees;
    std::unordered_map<const ast::Call*, const ast::Term*> rewrites;
    KnownNames known_names;
};

// ---- the record ----

// A reference to a function that the module does not define at the arity written, which Python
// looks up by its name among the module's globals when the reference runs. It is judged once the
// whole module is emitted and its imports are known.
struct MissingFunction {
    std::string python;   // the name that the generated code reads
    std::string written;  // as messages quote it: "App.trace/1", "trace/1", "App.trace"
    std::string name;     // the function name as written
    std::uint64_t arity = 0;
    bool bare = false;                // a member named without a call (`App.trace`): any arity will do
    bool captured = false;            // `&name/arity`
    std::optional<LoadUse> load_use;  // present when it runs as the module loads
    Span span;
    bool struct_class = false;  // the class of a struct literal of the module itself, which declares none
};
// A call with trailing keyword pairs of a function that the module defines or imports at the arity
// written, judged once the whole module is emitted against how that function's Python takes them.
struct KeywordCall {
    std::string name;     // the function name as written
    std::string written;  // as messages quote it: "fmt/2", "Main.fmt/2"
    std::uint64_t arity = 0;
    KeywordArgs args;
    std::optional<LoadUse> load_use;  // present when it runs as the module loads
    Span span;
};
// A Python name that generated code reads from the module or the built-ins; a local variable of the
// same name would hide it. One name may be read as more than one thing, which one Python name
// cannot be: each is kept.
struct GlobalRead {
    // Raw: a built-in that a `$python` body calls, or a name of a `pyimport` that it reads. Only a variable
    // of the function can hide it: a module-level name of the same name is what raw Python meant.
    enum class Kind : std::uint8_t { Builtin, Module, Function, Imported, Raw };
    struct Use {
        std::string what;  // of an imported function, as messages name it: "the function total/1 of Util"
        Span at;           // the definition whose code reads it first; none until that is known
    };
    // The first use of each kind, in the order of `Kind`: a table of five, which allocates nothing.
    std::array<std::optional<Use>, 5> uses;

    bool contains(Kind kind) const { return uses[static_cast<std::size_t>(kind)].has_value(); }
    const Use* find(Kind kind) const {
        const std::optional<Use>& use = uses[static_cast<std::size_t>(kind)];
        return use ? &*use : nullptr;
    }
    // The use of the first kind read; null when there is none.
    const Use* first() const {
        for (const std::optional<Use>& use : uses) {
            if (use) return &*use;
        }
        return nullptr;
    }
    // Keeps the first use of each kind: `make` is called only for a kind not read yet.
    template <class Make>
    void add(Kind kind, Make&& make) {
        std::optional<Use>& use = uses[static_cast<std::size_t>(kind)];
        if (!use) use.emplace(make());
    }
};
// By `python_identity`; looked up by views too.
using GlobalReads = std::map<std::string, GlobalRead, std::less<>>;

struct EmissionRecord {
    // The import entries of the module's Python ("re", "numpy as np"), emitted as "import {}" lines: the
    // compiler's and those of `pyimport` lines. The Python paths of the project and installed modules
    // that its code names, emitted as "import {}" lines too; of those, the ones that the expressions of
    // `pel>` examples import, and the ones that the rest of the module imports.
    std::set<std::string> py_imports;
    std::set<std::string> module_imports;
    std::set<std::string> example_imports;
    std::set<std::string> code_imports;
    // "truthy", "and", "or", "intdiv", "match_error", "inspect", "pairs", "tl", "elem"
    std::set<std::string> helpers;
    // Python names of the type variables that annotations use, each a `typing.TypeVar` line.
    std::set<std::string> type_vars;
    // The modules that the Python reads while it loads, other than in annotations, each with its first
    // use, in the order found; and the modules that only annotations read there (read by the build
    // layer, which refuses an import cycle that Python could not load).
    std::vector<LoadRead> load_reads;
    std::set<std::string> load_read_paths;
    std::set<std::string> annotation_reads;
    // The names of `GlobalRead` that the code compiled since the innermost function began reads, by
    // `python_identity` (`compile_fun` checks them against the function's own variables).
    GlobalReads global_reads;
    RawNames raw;
    // References to functions that the module does not define at the arity written, other than calls of
    // a variable's value, in emission order; and calls with keyword arguments.
    std::vector<MissingFunction> missing_functions;
    std::vector<KeywordCall> keyword_calls;
    // References to other project modules, judged by the build layer once their exports are known.
    std::vector<RemoteRef> remote_refs;
    // Lint warnings, in the order they are found.
    std::vector<Diagnostic> warnings;
};

}  // namespace pel::codegen
