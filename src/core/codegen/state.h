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
#include "codegen/declarations.h"
#include "codegen/emission.h"
#include "codegen/names.h"
#include "codegen/naming_plan.h"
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

// The patterns of one clause compiled together, with its guard.
struct ClauseMatch {
    std::vector<std::string> patterns;
    std::vector<std::string> guards;  // joined with " and " after "if"
    std::vector<std::string> moves;   // "name = temporary" lines that open the clause body
};

// The state of one module's compilation, in named parts: what the module declares, what the build
// layer tells of the project, the options of this compilation, the naming plan, and the emission's
// scratch and record.
struct Codegen {
    Declarations decls;
    const ProjectTables& project;
    CompileOptions options;
    NamingPlan naming;
    EmissionScratch scratch;
    EmissionRecord record;
    // The Python paths of the project's modules and of the packages that hold them, made when first
    // asked for (references.cpp).
    mutable std::optional<std::set<std::string>> project_packages;

    // What the compilation found besides the text: the module has no runtime output; it ends with the
    // `__main__` tail that calls main/0 when it runs as a program; and, when `options.gather_exports`
    // asks for them, what it exports.
    bool macro_only = false;
    bool main_tail = false;
    std::optional<ModuleExports> exports;

    // A module compiled on its own knows no other module of its project.
    Codegen(std::string file, std::vector<std::string> module, const ProjectTables& project = no_project());
    static const ProjectTables& no_project();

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
Status add_def(Codegen& cg, const ast::Call& item, bool is_private, bool is_async, PendingAttrs& pending);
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
// The Python module path of the module of these segments: a project module's under the package
// prefix, an installed module's as its package names it.
std::string resolve_module_path(const ProjectTables& project, std::span<const std::string> segments);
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

// Appends each line indented by `levels` levels; empty lines stay empty.
void push_indented(Lines& out, Lines&& lines, std::size_t levels = 1);
// The parameter list of a Python lambda or nested def: captures become keyword-only "c=c", or "c=o"
// when `sources` gives the Python name o that the variable c has where the function is made.
std::string lambda_params(const std::vector<std::string>& params, const std::vector<std::string>& captures,
                          const std::map<std::string, std::string>& sources = {});


}  // namespace pel::codegen

