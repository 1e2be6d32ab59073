// The state of one module's compilation (`Codegen`) and its emitters.
//
// Emitter conventions, shared by every emitter below:
// - An expression emitter returns one Python expression and appends the
//   statements that must run first to `pre`, the hoisted statement list.
// - A statement emitter appends lines to `out` and takes a `Mode` and the
//   index in `temps` of the temporary that assign mode writes.
// - A line carries no line break and no indentation of its enclosing block;
//   nested lines carry their own indentation, four spaces per level
//   (`push_indented`).
// - Temporaries come from `fresh_tmp` ("_pel_" + prefix + the module's one
//   counter).
// - Every emitter yields its text or exactly one `Diagnostic`.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <forward_list>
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
#include "codegen/names.h"
#include "diag/diag.h"
#include "doc/doc.h"

namespace pel::codegen {

using Lines = std::vector<std::string>;

// What a statement emitter does with the value of its statement.
enum class Mode : std::uint8_t {
    Return = 0,   // "return {}"
    Assign = 1,   // "{} = {}" with the temporary at the given index of `temps`
    Discard = 2,  // the value as an expression statement, unless it has no effect
};

// ---- function definitions ----

using TermRef = std::reference_wrapper<const ast::Term>;

// One clause of a function. Its terms are views: of the module's tree, which outlives the
// compilation, or of terms that its `FnDef` made and owns.
struct Clause {
    std::vector<TermRef> params;
    const ast::Term* guard = nullptr;
    const ast::Term& body;
    // Made for an omitted default: it passes its parameters on to the written clause.
    bool forwards = false;
};

// One function gathered from all its clauses, with the attributes that preceded the first.
struct FnDef {
    std::string name;  // as written, not mapped
    std::optional<ast::Term> spec;
    std::optional<doc::DocInfo> doc;
    std::vector<ast::Term> decorators;
    std::vector<Clause> clauses;
    std::vector<std::string> captures;
    std::set<std::string> allow;
    std::vector<TermRef> defaults;
    // Terms that the clauses view but the tree does not hold (the forwarding clauses of defaults).
    // A forward list: moving the definition or adding a term moves none of them, and a definition
    // without defaults, the usual one, allocates nothing for it (a deque would, on every move too).
    std::forward_list<ast::Term> made;
    // Where the clause that declared `defaults` stands in `clauses`; its forwarding clauses follow it.
    std::size_t defaults_at = 0;
    // Whether the forwarding clauses take every argument whole: another clause of the full arity may
    // accept what the declaring clause's patterns refuse.
    bool forwards_whole = false;
    Span span;
    bool is_private = false;
    bool is_async = false;

    FnDef() = default;
    FnDef(FnDef&&) = default;
    FnDef& operator=(FnDef&&) = default;
    // A copy's clauses would view the original's terms.
    FnDef(const FnDef&) = delete;
    FnDef& operator=(const FnDef&) = delete;
};

// A `def` item read by `parse_def`: views of the item.
struct ParsedDef {
    std::string name;
    std::span<const ast::Term> params;
    const ast::Term* guard = nullptr;
    const ast::Term* body = nullptr;
};

// Attributes waiting for the next new function.
struct PendingAttrs {
    std::optional<doc::DocInfo> doc;
    std::optional<ast::Term> spec;
    std::vector<doc::ParamDoc> params;
    std::vector<ast::Term> decorators;
    std::set<std::string> allow;

    bool empty() const { return !doc && !spec && params.empty() && decorators.empty() && allow.empty(); }
};

// The module's functions in order of their first clause.
struct FnList {
    std::vector<FnDef> fns;
    std::unordered_map<std::string, std::size_t> by_name;
};

// The patterns of one clause compiled together, with its guard.
struct ClauseMatch {
    std::vector<std::string> patterns;
    std::vector<std::string> guards;  // joined with " and " after "if"
    std::vector<std::string> moves;   // "name = temporary" lines that open the clause body
};

// ---- module state ----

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
// (evaluation_order.cpp): the variables it reads and the functions it calls, and the calls and the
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

struct StructField {
    std::string name;
    ast::Term default_value;
    Span span;  // of the `defstruct`
};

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
// The definition whose code is being emitted: a function with its decorators and default values, a
// module constant or a struct field's default. A plain call of the name of one of its variables calls
// that variable's value, unless the naming plan gives the variable a Python name of its own, so the
// names are asked for when such a call names no function; they are found on the first asking.
struct DefinitionVars {
    std::vector<const ast::Term*> terms;
    // Their `hygienic_name`s, by `python_identity`.
    std::optional<std::map<std::string, std::string, std::less<>>> names;
};

// A module whose names this module's imports bring in, directly or through the modules it imports.
struct ImportedModule {
    std::string_view name;  // dotted
    const ModuleExports* exports;
    Span import_at;  // the `import` of this module that brings it in
};

// The modules whose names a module's `import`s bring in, directly or through the modules they
// import, in import order, with the place of each in that order.
struct ImportClosure {
    std::vector<ImportedModule> modules;
    std::unordered_map<const ModuleExports*, std::size_t> order;
    // One of them is not a project module, or one whose body failed to read: its names are not known here.
    bool opaque = false;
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

// How this module keeps the names of the program apart from the names that only its generated code
// needs (a built-in, the top package of a module, a function it calls, a runtime helper), where one
// would take the other's Python name: always by naming the compiler's side differently. What the code
// needs is known once it is emitted, so a compilation that meets such a clash adds its resolution here
// and the module is compiled again from the start with the plan (`Codegen::compile`). A module without
// a clash keeps an empty plan and is compiled once.
struct NamingPlan {
    // The variables that take a Python name of their own (`variable_name`), by `hygienic_name`, per
    // definition of the module: a function by its name, "" for the code that runs as the module loads.
    // The functions and lambdas nested in a definition share its names, so a capture keeps one name.
    std::map<std::string, std::set<std::string>, std::less<>> variables;
    // The Python built-ins whose names the module binds for names of its own (functions, constants, the
    // struct class, imports): its code reaches them through `builtins`, imported under a reserved name.
    std::set<std::string, std::less<>> builtins;
    // The top packages of modules whose names the module binds for names of its own: its code reaches
    // them through an import under a reserved name.
    std::set<std::string, std::less<>> module_roots;
    // A name of the module takes the name of the no-match exception, which then takes a reserved one.
    bool match_error = false;
};

struct Codegen {
    std::string file;
    std::set<std::string> type_vars;
    std::optional<CurrentFn> current_fn;
    std::vector<std::string> module;
    std::set<std::string> py_imports;
    // The names that the module's `pyimport` lines bind, by `python_identity`, each with its line as
    // messages quote it ("pyimport statistics, as: stats") and its position. `$python` text reads them
    // as it is written, so no other name of the module may take theirs.
    std::map<std::string, std::pair<std::string, Span>, std::less<>> pyimport_names;
    // The entries of `py_imports` that `pyimport` lines made ("os.path", "numpy as np"), each with the
    // position of the first line that made it; the others are the compiler's.
    std::map<std::string, Span, std::less<>> pyimport_lines;
    std::set<std::string> module_imports;
    std::set<std::string> star_imports;
    std::map<std::string, std::vector<std::string>> aliases;
    // "truthy", "and", "or", "intdiv", "match_error", "inspect", "pairs", "tl", "elem"
    std::set<std::string> helpers;
    std::set<FnKey> functions;
    std::set<std::string> default_fns;
    std::set<FnKey> private_fns;
    std::set<std::string> attributes;
    std::optional<std::string> py_package;
    SharedTable<std::set<std::string>> project_modules;
    SharedTable<TypeTable> project_types;
    std::map<std::string, TypeDecl> local_types;
    // The uses of named types whose expansion is in progress, each after the one it was met in.
    std::vector<TypeFrame> type_stack;
    // The frame whose text is being translated (`kNoTypeFrame`: a @spec of this module).
    std::size_t type_context = kNoTypeFrame;
    SharedTable<std::map<std::string, std::string>> installed_modules;
    // The exports of the project modules that are imported, filled by the build layer before it
    // generates a module that imports them; it owns the table and keeps it past `compile`.
    const ExportTable* project_exports = nullptr;
    // The dotted names of the modules named by `import`, each with its `import`, in order (filled as the
    // module body is read).
    std::vector<std::pair<std::string, Span>> imports_named;
    // What they bring in (`imported_modules`), made when first asked for: a chain of imports brings in
    // every module before it, and most modules never ask.
    mutable std::optional<ImportClosure> import_closure;
    // Whether `compile` also leaves in `exports` what the module exports, and whether other modules
    // import it, which makes that what `read_exports` would give (`CompileOptions`).
    bool gather_exports = false;
    bool exports_for_importers = false;
    std::optional<ModuleExports> exports;
    // Python paths of project modules that define only macros: no file is written for them, so
    // `import` and `alias` of one bring in their macros but emit no Python import (set by the build layer).
    std::set<std::string> macro_only_modules;
    // The load-time use whose expression is being emitted; none inside a function body, which runs later.
    std::optional<LoadUse> load_use;
    // The modules that the Python reads while it loads, other than in annotations, each with its first
    // use, in the order found; and the modules that only annotations read there (set by `compile`, read by
    // the build layer, which refuses an import cycle that Python could not load).
    std::vector<LoadRead> load_reads;
    std::set<std::string> load_read_paths;
    std::set<std::string> annotation_reads;
    // References to functions that the module does not define at the arity written, other than calls of
    // a variable's value, in emission order.
    std::vector<MissingFunction> missing_functions;
    std::vector<KeywordCall> keyword_calls;
    // References to other project modules, judged by the build layer once their exports are known.
    std::vector<RemoteRef> remote_refs;
    // The definition being emitted; null outside one.
    DefinitionVars* definition = nullptr;
    // Where the code being emitted stands: the innermost call around it, or its definition. An error about
    // a term that has no position of its own (a module name) is placed there.
    Span emitting_at;
    RawNames raw;
    // The Python paths of the project's modules and of the packages that hold them, made when first
    // asked for (references.cpp).
    mutable std::optional<std::set<std::string>> project_packages;
    // The Python names of the module's functions, by `python_identity`, made when raw Python first names
    // one (hidden_names.cpp): every function is read by then.
    mutable std::optional<std::set<std::string, std::less<>>> function_identities;
    // Annotations stay unevaluated ("from __future__ import annotations"), so that they do not need
    // the modules they name loaded (set by the build layer for modules on an import cycle).
    bool lazy_annotations = false;
    // Whether the expressions of `pel>` examples are being compiled; the Python paths of the project
    // modules that they import, and of those that the rest of the module imports. A module that only
    // examples import is imported at the end of the module when the build layer sets
    // `defer_example_imports`, which leaves it out of the modules imported while this one loads.
    bool compiling_examples = false;
    std::set<std::string> example_imports;
    std::set<std::string> code_imports;
    bool defer_example_imports = false;
    std::optional<std::vector<StructField>> struct_fields;
    std::vector<Diagnostic> warnings;
    std::vector<std::string> temps;
    std::uint64_t tmp_counter = 0;
    std::uint64_t closure_counter = 0;
    // Per fn node of the tree (closures.cpp). Nodes are told apart by address, so every tree that the
    // code generator builds itself is kept in `made_trees` until the module is compiled.
    std::unordered_map<const ast::Call*, FnReplay> fn_replays;
    // How many lambda tries enclose the code being compiled.
    std::uint32_t lambda_tries = 0;
    // Trees rewritten from a node of the module's (the `case` form of a `with`, a capture body with
    // named placeholders), made once per node: compiling a node again finds the same tree.
    std::deque<ast::Term> made_trees;
    std::unordered_map<const ast::Call*, const ast::Term*> rewrites;
    // The names of `GlobalRead` that the code compiled since the innermost function began reads, by
    // `python_identity` (`compile_fun` checks them against the function's own variables).
    GlobalReads global_reads;
    // The function whose body is being compiled; null at module level.
    FnFrame* fn_frame = nullptr;
    EmitEvents events;
    // Variables that the comprehension being compiled binds under a Python name of their own, because
    // a clause before the binding reads the enclosing variable of the same name (comprehensions.cpp).
    std::map<std::string, std::string> own_names;
    // What this module's names take instead of the Python names that its generated code needs; it
    // survives the compilations of the module, each of which may add to it.
    NamingPlan naming;
    // Whether this compilation added to `naming` after it began to emit code, which the addition changes.
    bool naming_grew = false;
    // The definition whose code is being compiled, as `naming.variables` keys it ("" at module level).
    std::string_view naming_owner;
    // The names that the unbound-variable lint accepts unbound: the module's functions and what its
    // imports bind, with the sizes of `functions` and `py_imports` they were taken from (both only grow).
    struct KnownNames {
        std::set<std::string> names;
        std::size_t functions = 0;
        std::size_t imports = 0;
    };
    KnownNames known_names;
    bool macro_only = false;
    bool in_async = false;
    RescueScope rescue_scope = RescueScope::None;
    // The parameters (by `hygienic_name`) of the lambdas whose bodies are being compiled, innermost
    // last: a variable `raise` that one of them binds is read, not a bare `raise`.
    std::vector<const std::vector<std::string>*> lambda_scopes;
    // The module ends with the `__main__` tail that calls main/0 when it runs as a program.
    bool main_tail = false;
    // Whether an `await` was emitted since the right operand of the innermost `and`/`or` began: such an
    // operand cannot stand in the helper's lambda.
    bool awaited = false;

    Codegen(std::string file, std::vector<std::string> module);

    // Whether every temporary change of the state has been undone: no function, type expansion or
    // tail-call target entered. True between compilations, whether they succeeded or failed.
    bool at_rest() const;

    // ---- module compilation (module.cpp) ----

    // The Python text of the expanded module; empty with `macro_only` set when it has no runtime output.
    Result<std::string> compile(const ast::Term& tree);
    // What the expanded module exports to a module that imports it, as far as its body reads
    // without an error (its own compilation reports that error).
    ModuleExports read_exports(const ast::Term& tree);
    // The runtime helper definitions for `helpers`, in their fixed order.
    static std::string helper_code(const std::set<std::string>& helpers);

    // A diagnostic of this module at `span` (0:0 for none).
    Diagnostic error(Span span, std::string message) const;
    // At the call's position when the term is a call, else with no position.
    Diagnostic error_at_term(const ast::Term& term, std::string message) const;

    // Makes "_pel_{prefix}{n}", appends it to `temps` and returns its index there.
    std::size_t fresh_tmp(std::string_view prefix);
};

// A `@type` declaration read by `parse_type_decl`.
struct ParsedTypeDecl {
    std::string name;
    std::vector<std::string> params;
    ast::Term body;
};

// ---- functions (functions.cpp, docstrings.cpp) ----

Result<ParsedDef> parse_def(std::string_view file, const ast::Call& item);
// Reads one `def` item into the function list, taking the pending attributes of a new function.
Status add_def(Codegen& cg, const ast::Call& item, bool is_private, bool is_async, PendingAttrs& pending, FnList& fns);
// The text of one Python function: begins and ends with a newline.
Result<std::string> compile_fun(Codegen& cg, const FnDef& fn);
// The docstring text without quotes, or none; may add one warning.
Result<std::optional<std::string>> docstring_text(Codegen& cg, const std::optional<doc::DocInfo>& doc, std::uint32_t line,
                                                  std::uint32_t col);

// ---- patterns (patterns.cpp) ----

Result<std::string> compile_pattern(Codegen& cg, const ast::Term& pattern, Lines& guards);
// The patterns of one clause, a variable repeated among them compiled as an equality test. When a
// guard runs after the captures, the captures that could outlive a failed clause go to temporaries
// and `moves` assigns them once the clause is taken; `outer_names` are the names that outlive it
// (null: every name).
Result<ClauseMatch> compile_clause(Codegen& cg, std::span<const TermRef> patterns, const ast::Term* guard,
                                   const std::set<std::string>* outer_names);
// The names bound by the clause heads of one `case` that a parameter, a capture, an `=`, a rescue
// or an enclosing clause also binds: the captures of a clause whose guard fails must not overwrite them.
std::set<std::string> case_outer_names(const Codegen& cg, std::span<const ast::Term* const> heads);
Status emit_match(Codegen& cg, const ast::Call& call, Mode mode, std::size_t index, Lines& out);
Status comp_pattern(Codegen& cg, const ast::Term& pattern, std::string_view access, Lines& conditions,
                    std::vector<std::pair<std::string, std::string>>& bindings);

// ---- control forms (control_forms.cpp) ----

Status emit_case(Codegen& cg, const ast::Call& call, Mode mode, std::size_t index, Lines& out);
Status emit_cond(Codegen& cg, const ast::Call& call, Mode mode, std::size_t index, Lines& out);
Status emit_with(Codegen& cg, const ast::Call& call, Mode mode, std::size_t index, Lines& out);
Status emit_try(Codegen& cg, const ast::Call& call, Mode mode, std::size_t index, Lines& out);

// ---- structs, aliases and imports (structs.cpp) ----

Result<std::vector<StructField>> parse_defstruct(const Codegen& cg, const ast::Call& call);
Result<std::string> emit_struct_class(Codegen& cg, const std::vector<StructField>& fields);
Result<std::string> emit_struct_kwargs(Codegen& cg, const ast::Term& fields, Lines& pre, Span at);
std::string struct_ref(Codegen& cg, const ast::Alias& alias);
std::vector<std::string> resolve_alias(const Codegen& cg, std::span<const std::string> segments);
// `resolve_alias` of the alias's segments, unless they were resolved where they were written.
std::vector<std::string> resolve_alias(const Codegen& cg, const ast::Alias& alias);
std::string resolve_module_path(const Codegen& cg, std::span<const std::string> segments);
std::string pel_module_import(Codegen& cg, std::span<const std::string> segments);
// Records that the module's Python imports the project module `path` (examples apart).
void note_module_import(Codegen& cg, const std::string& path);
// The imported modules that only examples import.
std::set<std::string> example_only_imports(const Codegen& cg);
Status collect_pyimport(Codegen& cg, const ast::Call& call);

// ---- expressions and statements (expressions.cpp, statements.cpp) ----

Result<std::string> emit_expr(Codegen& cg, const ast::Term& term, Lines& pre);
// `emit_expr` for a call, without copying it into a term.
Result<std::string> emit_call_expr(Codegen& cg, const ast::Call& call, Lines& pre);
Status emit_stmt(Codegen& cg, const ast::Term& term, Mode mode, std::size_t index, Lines& out);
// `emit_stmt` for a call, without copying it into a term.
Status emit_call_stmt(Codegen& cg, const ast::Call& call, Mode mode, std::size_t index, Lines& out);
Status emit_stmt_block(Codegen& cg, const ast::Term& term, Mode mode, std::size_t index, Lines& out);
void finish_value(const Codegen& cg, std::string_view value, Mode mode, std::size_t index, Lines& out);
// `at` places an error of the keyword arguments: Python refuses one keyword given twice.
Result<std::string> emit_args(Codegen& cg, std::span<const ast::Term> args, Lines& pre, Span at);
Result<std::string> attr_name(const Codegen& cg, std::string_view name, std::uint32_t line, std::uint32_t col);

// ---- built-in calls and operators (builtins.cpp) ----

Result<std::string> emit_named_call(Codegen& cg, const std::string& name, const ast::Call& call, Lines& pre);
Result<std::string> emit_operand(Codegen& cg, const ast::Term& term, Lines& pre);

// ---- strings, output calls and truthiness (strings.cpp) ----

Result<std::string> emit_string(Codegen& cg, const std::vector<ast::StrPart>& parts, Lines& pre);
Result<std::string> emit_io_call(Codegen& cg, std::string_view member, const ast::Call& call, Lines& pre);
Result<std::string> emit_bool_expr(Codegen& cg, const ast::Term& term, Lines& pre);
bool is_boolean_shaped(const ast::Term& term);

// ---- anonymous functions and captures (closures.cpp) ----

Result<std::string> emit_fn_inner(Codegen& cg, const ast::Call& call, Lines& pre);
Result<std::string> emit_capture(Codegen& cg, const ast::Call& call, Lines& pre);
// The names that the enclosing function binds, in order; none at module level.
std::vector<std::string> closure_captures(const Codegen& cg, const std::set<std::string>& names);

// ---- comprehensions (comprehensions.cpp) ----

// `for generators and filters, into: %{}, do: body`: one list or dict comprehension.
Status emit_for(Codegen& cg, const ast::Call& call, Mode mode, std::size_t index, Lines& out);

// ---- sigils and Python splices (sigils.cpp) ----

// A call of "~w", "~s", "~r", a text sigil (any other "~" name) or "$python", with one argument.
Result<std::string> emit_sigil(Codegen& cg, const std::string& name, const ast::Call& call, Lines& pre);

// ---- type annotations (annotations.cpp) and type declarations (type_decls.cpp) ----

// The Python annotation of a `@spec` type term; records the imports and type variables it needs.
Result<std::string> spec_hint(Codegen& cg, const ast::Term& type);
// The first argument of `@type`, checked; errors are placed at (line, col).
Result<ParsedTypeDecl> parse_type_decl(Codegen& cg, const ast::Term& decl, std::uint32_t line, std::uint32_t col);
// The annotation of a use of the declared type `qualified` ("Mod.name") with the given arguments.
Result<std::string> expand_named_type(Codegen& cg, const std::string& qualified, const std::vector<std::string>& params,
                                      const ast::Term& body, std::span<const ast::Term> args, Span at);

// ---- sigil bodies and types ----

// One piece of a text sigil or `$python` body: literal text, or the source of one embedded expression
// written between "<%=" and "%>", trimmed of whitespace.
struct SplicePart {
    enum class Kind : std::uint8_t { Text, Splice };
    Kind kind;
    std::string text;

    friend bool operator==(const SplicePart&, const SplicePart&) = default;
};
// The pieces of a body in order; "<%%=" stands for a literal "<%=". Never fails.
std::vector<SplicePart> split_splices(std::string_view body);

// What to write instead of a name that is not a type ("integer()" for `int`), if anything.
std::optional<std::string> spec_type_suggestion(std::string_view name);
// Whether the name is one of the 16 built-in type names (`integer`, `list`, ...).
bool spec_builtin_type(std::string_view name);
// Adds the type variables (names shorter than three characters) of a type body, searching call arguments.
void type_body_vars(const ast::Term& term, std::set<std::string>& names);

// ---- scope analysis (scope.cpp): names are Python names (`hygienic_name`) unless said otherwise ----

// The source names of a pattern's variables, those not starting with "_".
void collect_vars(const ast::Term& pattern, std::set<std::string>& names);
// The names that a pattern binds; a guard and a pin bind nothing (patterns.cpp).
void pattern_binds(const ast::Term& pattern, std::set<std::string>& names);
// The names read by the pinned expressions inside a pattern.
void pattern_pin_reads(const ast::Term& pattern, std::set<std::string>& names);
// The names that a term reads, capture placeholders excepted; the variables of `$python` splices and
// sigil splices count.
void scope_reads(const ast::Term& term, std::set<std::string>& names);
// The names that the statements of a body bind, each also counted once per place that binds it: each
// pattern of `=`, `<-` and `->`. Anonymous functions and quotations keep theirs.
void scope_binders(const ast::Term& term, std::set<std::string>& names, std::map<std::string, std::size_t>& counts);
// The names that a body binds for the rest of its block rather than for one clause: the patterns of
// `=` and the variables of rescue clauses; anonymous functions and quotations keep theirs.
void sequential_binds(const ast::Term& term, std::set<std::string>& names);
// The names that the clauses of an anonymous function read and do not bind: a binding inside a
// branch holds only there, a comprehension's pattern bindings only inside it.
std::set<std::string> fn_free_vars(std::span<const ast::Term> clauses);
// A read of a variable where nothing can have bound it yet.
struct EarlyRead {
    std::string name;  // by `hygienic_name`
    Span at;           // of the innermost call around the read that has a position
    bool by_fn;        // an anonymous function or a capture that reads it where it is made
};
// The names that one clause of a function binds: its parameters (`pattern_binds`) and its body
// (`scope_binders`).
struct ClauseBinds {
    std::set<std::string> params;
    std::set<std::string> body;

    bool binds(const std::string& name) const { return params.contains(name) || body.contains(name); }
};
// The first read, in the order the code of `clauses` runs (`binds` holds what each binds), of one of
// `locals` (the captures and every name of `binds`) that neither the captures, nor the clause's
// parameters, nor code that ran before can have bound. A binding in an earlier clause or branch
// counts, whether or not it ran. In a body that a tail self-call restarts (`loop`), what an earlier
// pass bound counts too: code inside a branch is not searched, nor a read of a name that another
// clause binds. `at` places a read in a parameter pattern.
std::optional<EarlyRead> first_early_read(std::span<const Clause> clauses, std::span<const ClauseBinds> binds,
                                          std::span<const std::string> captures, const std::set<std::string>& locals,
                                          bool loop, Span at);
// The largest capture placeholder number (`&3` gives 3) in the term, 0 when there is none.
std::uint64_t max_placeholder(const ast::Term& term);
// A copy of the term in which each placeholder `&N` is the variable "_pel_capN", without a hygiene mark.
ast::Term rename_placeholders(const ast::Term& term);

// Appends each line indented by `levels` levels; empty lines stay empty.
void push_indented(Lines& out, Lines&& lines, std::size_t levels = 1);
// The parameter list of a Python lambda or nested def: captures become keyword-only "c=c", or "c=o"
// when `sources` gives the Python name o that the variable c has where the function is made.
std::string lambda_params(const std::vector<std::string>& params, const std::vector<std::string>& captures,
                          const std::map<std::string, std::string>& sources = {});

// The position of a term: a call's span, 0:0 for everything else.
Span span_of(const ast::Term& term);

}  // namespace pel::codegen

