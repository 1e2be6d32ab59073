// Pieces shared between the code generator's own files; not part of its
// public interface.
#pragma once

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codegen/call_table.h"
#include "codegen/check/checks.h"
#include "codegen/judge/faults.h"
#include "codegen/judge/judges.h"
#include "codegen/python_limits.h"
#include "codegen/scope.h"
#include "codegen/text.h"
#include "codegen/state.h"
#include "diag/big_stack.h"
#include "diag/scoped.h"

namespace pel::codegen {

inline constexpr std::string_view kTypeUsage = "@type requires `name(params) :: type` (LDR-0027-R001)";


// Operators whose operand text is parenthesised when it is itself such an operator call with two
// arguments, so that generated Python never relies on Python's own precedence.
bool is_infix_operator(std::string_view name);
// Whether the text is one parenthesised group: "(a + b)" is, "(a) + (b)" is not. String literals
// inside the text are skipped.
bool wholly_enclosed(std::string_view text);
// Whether the text is a Python lambda at its top level ("lambda x: x"; not the name lambda_x).
inline bool is_lambda_text(std::string_view text) {
    return text.starts_with("lambda") && text.size() > 6 && (text[6] == ' ' || text[6] == ':');
}
// Whether a term's text must be parenthesised before a member access, a call or a subscript is
// attached to it: numbers, operator calls (unary ones included) and lambdas.
bool needs_parens_as_base(const ast::Term& term, std::string_view text);

using ast::any_child;

// Whether an expression text cannot stand inside the braces of a Python 3.11 f-string (strings.cpp).
bool breaks_fstring(std::string_view text);


// Records that the module at `path` is read by `use`, which runs while the module loads (structs.cpp).
void note_load_read(Codegen& cg, const std::string& path, const LoadUse& use);

// How the keys of a call's keyword arguments reach the callee.
enum class KeywordKeys : std::uint8_t {
    Mapped,   // a Pelorin function, whose parameters carry the mapped names
    Written,  // a Python callable: a key that is no Python keyword name goes as written, through `**`
};

// Whether Python takes the key, as written, for the name of a keyword argument: an identifier that is
// no keyword, which the mapping keeps as it is (expressions.cpp).
bool is_keyword_name(std::string_view key);

// An error at the call when its do-block sections do not fit `form`, which takes the sections of
// `taken` (control_forms.cpp).
Status check_sections(const Codegen& cg, const ast::Call& call, std::string_view form, unsigned taken);

// Keyword pairs among `items` that Python would read as one keyword given twice (expressions.cpp).
Status check_keyword_names(const Codegen& cg, std::span<const ast::Term> items, Span at, KeywordKeys keys);

// The expression of one splice of a text sigil or `$python` body. A splice of quoted code writes its
// hygienic variables as marked names ("x__pel3"), which are read back here as such variables.
Result<ast::Term> parse_splice_expr(std::string_view file, std::string_view text);

// The module that a `pyimport ... as:` line binds to `name`, if one does (expressions.cpp).
std::optional<std::string_view> pyimport_alias_module(const Codegen& cg, std::string_view name);
// Why a `$` reference (`quoted` as messages quote it) whose first name is `first` may mean two modules:
// a `pyimport ... as:` gives that name to a module of Python's standard library while it also names
// another one. Nothing when it does not.
std::optional<std::string> ambiguous_python_reference(const Codegen& cg, std::string_view first,
                                                      std::string_view quoted);
// Records the import of a `$` reference's module at `path`, unless a `pyimport ... as:` binds its first
// name, which the reference then reads as written: true then.
bool import_python_module(Codegen& cg, const std::string& path);


// The Python text of a float literal. Python has no literal for an infinite or NaN float: one is made
// by the built-in `float`, reached as `builtin_ref` reaches it (expressions.cpp).
std::string float_literal(Codegen& cg, double value);

// The text that reaches the Python built-in `name` from the code being compiled, recorded as read: the
// name, or the built-in through `builtins` where a name of the module takes its name (hidden_names.cpp).
std::string builtin_ref(Codegen& cg, std::string_view name);
// The name of the exception that a failed match raises, its runtime helper registered.
std::string match_error_ref(Codegen& cg);
// Records a Python name that generated code reads from outside its function (hidden_names.cpp): a
// built-in that `$python` text calls or a name of a `pyimport` that it reads, the top package of a
// module path, or a function of this module.
void read_raw(Codegen& cg, std::string_view name);
// Whether `identity`, a name that raw Python calls, is the Python name of a function that the module
// defines or that its imports bring in (hidden_names.cpp).
bool names_module_function(const Codegen& cg, const std::string& identity);
void read_module(Codegen& cg, std::string_view path);
// The text that reaches the module at `path` (dotted) from the code being compiled, recorded as read:
// the path, or the path through its top package's reserved import where a name of the module takes the
// package's name (hidden_names.cpp).
std::string module_ref(Codegen& cg, std::string_view path);
// From now on the module's code reaches the built-in `name`, or the modules under the top package
// `root`, through a reserved import, since a name of the module's own takes theirs (hidden_names.cpp).
void reach_builtin_aside(Codegen& cg, std::string_view name);
void reach_module_aside(Codegen& cg, std::string_view root);
void read_function(Codegen& cg, std::string_view python_name);
// The text that a call or capture of `fn`, of Python name `python`, reaches it by: a function that
// neither the module defines at any arity nor an import brings in, and that Python has built in, is
// that built-in (builtins.cpp).
std::string unknown_function_ref(Codegen& cg, const std::string& python, const FnKey& fn);
// A plain call of a function that an `import` brings in, at `at`.
void read_imported_function(Codegen& cg, std::string_view python_name, const FnKey& fn, std::string_view module,
                            Span at);
// An annotation's text with each built-in and module package that it names reached as the module's
// code reaches it, each recorded as read ("list[int]", "typing.Any").
std::string annotation_ref(Codegen& cg, std::string hint);
// Adds the reads of one definition's code to the enclosing ones, placing those not yet placed at `at`.
void merge_reads(GlobalReads& into, GlobalReads reads, Span at);

// ---- the Python names of variables (hidden_names.cpp) ----

// The Python name of a variable of the definition being compiled, given its `hygienic_name`: that
// name, or the one of its own that the naming plan gives it. `name_variable` makes it in place.
void name_variable(const Codegen& cg, std::string& hygienic);
std::string variable_name(const Codegen& cg, std::string hygienic);
std::string variable_name(const Codegen& cg, const ast::Var& var);
// Gives a variable of the definition `owner` (as `naming.variables` keys it) a Python name of its own.
void rename_variable(Codegen& cg, std::string_view owner, const std::string& hygienic);
// Gives a Python name of its own to each of `locals` (by `hygienic_name`) that one of `reads` names:
// Python would read the variable where the code means the name from outside.
void rename_hiding_locals(Codegen& cg, const GlobalReads& reads, const std::set<std::string>& locals);

// Whether the type text being translated is this module's own: a @spec, or a declaration of its own
// (annotations.cpp).
bool type_text_is_local(const Codegen& cg);
// An error about the type text being translated. Text of another module's declaration is not in this
// file: the error stands where this module's text leads into it, and names the declaration.
Diagnostic type_error(const Codegen& cg, Span span, std::string message);

// The Python function that a call of `IO.member` calls, registering what it needs; `one_value` says
// whether the call has exactly one argument and it is no keyword pair (strings.cpp).
Result<std::string> io_function(Codegen& cg, std::string_view member, bool one_value, Span at);


// `&name/arity` of a name that the call table compiles itself, when the module defines no such
// function: the Python value it captures, or nothing when a call of the name is a plain call
// (builtins.cpp).
Result<std::optional<std::string>> capture_builtin(Codegen& cg, const std::string& name, std::uint64_t arity, Span at);


// Runs the lints of one function (unused and unbound variables, unreachable clauses), appending their
// warnings, and returns the names that the function binds: the scope of its body (lints.cpp). `binds`
// holds, per clause, the names that its parameters and its body bind.
std::set<std::string> lint_function(Codegen& cg, const FnDef& fn, std::string_view arity_text,
                                    std::span<const ClauseBinds> binds);

// A variable of the function (`scope`) read where nothing can have bound it yet: Python would fail
// there with UnboundLocalError (lints.cpp). `binds` as for `lint_function`; `loop`: a tail self-call
// restarts the body.
Status check_read_order(const Codegen& cg, const FnDef& fn, std::string_view arity_text,
                        std::span<const ClauseBinds> binds, const std::set<std::string>& scope, bool loop);

// How many rescue clauses of the function bind each name as their variable (control_forms.cpp).
std::map<std::string, std::size_t> rescue_sites_of(const FnDef& fn);

// The tree that `make` rewrites `node` into, made on the first call for the node and kept with the
// module's compilation.
template <class Make>
const ast::Term& rewrite_once(Codegen& cg, const ast::Call& node, Make&& make) {
    if (auto found = cg.scratch.rewrites.find(&node); found != cg.scratch.rewrites.end()) return *found->second;
    const ast::Term& made = cg.scratch.made_trees.emplace_back(make());
    cg.scratch.rewrites.emplace(&node, &made);
    return made;
}

// ---- references that can only fail (references.cpp) ----

// Records a name that raw Python mentions (`$python` text, or a member of a `$` reference when
// `attribute`), which that Python may bind.
void note_raw_name(RawNames& raw, std::string_view name, bool attribute);
// Records the names that the raw text of a `$python` call mentions (sigils.cpp).
void note_raw_python(RawNames& raw, const ast::Call& python);
// What messages say runs a reference: "this code", or what runs as the module loads (`load_owner`).
std::string reference_owner(const Codegen& cg);
// Whether a call or capture of `name`, which the module does not define at the arity written, reads
// something that could be missing: not a variable of the definition being emitted that keeps its
// name (whose value is called), nor a Python built-in that no function of the module hides.
bool may_call_missing_function(Codegen& cg, const std::string& python, const std::string& name);
// An error when the module named by `segments` (aliases resolved) is neither a project module nor an
// installed one, while its name lies inside a package or module of the project, where no Python
// module can stand in for it.
Status check_module_known(const Codegen& cg, std::span<const std::string> segments, Span at);
// The fields of a struct literal, update or pattern of the struct of the module named by `segments`:
// checked now for this module's own struct, recorded for the build layer for another project module's
// or an installed module's.
Status check_struct_fields(Codegen& cg, std::span<const std::string> segments, const ast::Term& fields, Span at,
                           StructUse use);
// Records a call, capture or bare name of a function of another project module, written
// `alias.name(args)`, `&alias.name/argc` or `alias.name`, for the build layer.
void note_remote_function(Codegen& cg, std::span<const std::string> segments, const ast::Alias& alias,
                          const std::string& name, RemoteRef::Kind kind, std::span<const ast::Term> args, Span at);
// The trailing keyword pairs of a call's arguments, when it has any.
std::optional<KeywordArgs> keyword_args(std::span<const ast::Term> args);
// Records a call with trailing keyword pairs of `name`, a function that the module defines or
// imports at the arity called, for `check_keyword_calls`; `alias` is the module written before the
// name, if any.
void note_keyword_call(Codegen& cg, const ast::Alias* alias, const std::string& name, std::span<const ast::Term> args,
                       Span at);

// ---- evaluation order (evaluation_order.cpp) ----

// Events of the expression text being emitted: a variable read, a function called, and, in a
// statement, a variable bound.
void note_read(Codegen& cg, const std::string& python_name);
void note_call(Codegen& cg);
void note_bind(Codegen& cg, const std::string& python_name);
// The number of the next event: text emitted from here on can be told apart.
std::uint64_t event_mark(const Codegen& cg);
// The text emitted since `from` now runs in hoisted statements, ahead of the expression.
void hoist_events(Codegen& cg, std::uint64_t from);
// The text emitted since `from` does not run where it stands (a lambda's body): it has no events.
void drop_events(Codegen& cg, std::uint64_t from);

// The operands of one expression, emitted left to right into one hoisted list. Python evaluates them
// left to right, but only after every statement hoisted for any of them. When an operand hoists
// statements that call something or bind a variable, each earlier operand that could tell (one that
// calls something, when the statements do; one that reads such a variable) is first evaluated into a
// temporary, so that the program runs in the order it is written. Nothing else changes.
class OperandOrder {
public:
    OperandOrder(Codegen& cg, Lines& pre);
    ~OperandOrder();
    OperandOrder(const OperandOrder&) = delete;
    OperandOrder& operator=(const OperandOrder&) = delete;

    // One operand, with `emit(Lines& pre) -> Result<std::string>`.
    template <class Emit>
    Status add_with(Emit&& emit) {
        std::uint64_t from = event_mark(cg_);
        Lines own;
        PEL_ASSIGN(std::string text, emit(own));
        place(std::move(text), std::move(own), from);
        return ok();
    }
    Status add(const ast::Term& term) {
        return add_with([&](Lines& own) { return emit_expr(cg_, term, own); });
    }
    // An operand of an infix operator, parenthesised by the operand rule.
    Status add_operand(const ast::Term& term) {
        return add_with([&](Lines& own) { return emit_operand(cg_, term, own); });
    }
    // Each argument of a call; a keyword argument by its value. Keyword names that Python would take
    // for one are refused first, at `at`.
    Status add_args(std::span<const ast::Term> args, Span at, KeywordKeys keys);

    // The operand texts in the order they were added.
    std::vector<std::string>& texts() { return texts_; }

private:
    void place(std::string text, Lines own, std::uint64_t from);
    void spill(std::size_t operand);
    std::size_t operand_at(std::uint64_t event) const;
    // Adds the operands whose text calls something before event `end`.
    void add_calls_before(std::uint64_t end, std::set<std::size_t>& operands) const;

    Codegen& cg_;
    Lines& pre_;
    std::uint64_t start_;
    std::vector<std::string> texts_;
    std::vector<std::uint64_t> starts_;  // the first event number of each operand
};

// The text of a string's pieces: a piece of text (`text_of(part)` is its text, or null for a field)
// escaped with its braces doubled, every other piece the next of `fields`. An f-string with the fields
// between braces; when a field's text cannot stand there, a format string whose fields are the
// arguments of `.format`, which Python formats as an f-string would. Either is one expression.
template <class Parts, class TextOf>
std::string interpolated_text(const Parts& parts, TextOf text_of, std::span<const std::string> fields) {
    bool as_format =
        std::any_of(fields.begin(), fields.end(), [](const std::string& field) { return breaks_fstring(field); });
    std::string out = as_format ? "\"" : "f\"";
    std::size_t field = 0;
    for (const auto& part : parts) {
        if (const std::string* text = text_of(part)) {
            append_escaped_py_str(out, *text, true);
            continue;
        }
        out += '{';
        if (!as_format) out += fields[field++];
        out += '}';
    }
    out += '"';
    if (!as_format) return out;
    out += ".format(";
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) out += ", ";
        out += fields[i];
    }
    out += ')';
    return out;
}

// The argument list text of a call whose arguments `args` were added to an order as `texts`.
std::string args_text(std::span<const ast::Term> args, std::span<const std::string> texts, KeywordKeys keys);

// The values of a struct literal's `field: value` pairs, added to an order, and the keyword
// arguments made of their texts (structs.cpp); field names that Python would take for one are
// refused first, at `at`.
Status add_struct_fields(const Codegen& cg, const ast::Term& fields, OperandOrder& order, Span at);
std::string struct_fields_text(const ast::Term& fields, std::span<const std::string> texts);

// The text of a statement sequence in the given mode.
Status emit_statements(Codegen& cg, std::span<const ast::Term> items, Mode mode, std::size_t index, Lines& out);

// The Python name of the variable that a bare `raise`, written without an argument, reads as.
inline constexpr std::string_view kRaiseVariable = "raise__kw";
// Whether the variable is a bare `raise`: `raise` that no variable of the code around it binds
// (statements.cpp).
bool is_bare_raise(const Codegen& cg, const ast::Var& var);
// A bare `raise` as a statement: Python's own, which re-raises the exception that the rescue clause
// around it handles; an error outside one (statements.cpp).
Status emit_reraise(Codegen& cg, Lines& out);
// The scope of rescue clauses inside an anonymous function written where `outer` holds (statements.cpp).
RescueScope nested_fn_rescue_scope(RescueScope outer);

// How messages name a function lifted from an anonymous one ("_pel_fn" and its number), whose
// generated name the program never wrote.
inline constexpr std::string_view kAnonymousFnLabel = "this anonymous fn";
inline bool is_lifted_fn_name(std::string_view name) { return name.starts_with("_pel_fn"); }

}  // namespace pel::codegen
