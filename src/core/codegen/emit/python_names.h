// The Python names that generated code reads from outside the function it
// stands in (built-ins, the top package of every module it refers to, the
// module's own functions) and the Python names of variables, as the naming
// plan gives them: every emitter asks here instead of spelling them itself,
// and what it asks is recorded as read (`EmissionRecord::global_reads`).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ast/ast.h"
#include "codegen/state.h"
#include "diag/diag.h"

namespace pel::codegen {

// The text that reaches the Python built-in `name` from the code being compiled, recorded as read: the
// name, or the built-in through `builtins` where a name of the module takes its name.
std::string builtin_ref(Codegen& cg, std::string_view name);
// The name of the exception that a failed match raises, its runtime helper registered.
std::string match_error_ref(Codegen& cg);
// Records a Python name that generated code reads from outside its function: a built-in that
// `$python` text calls or a name of a `pyimport` that it reads (`read_raw`), the top package of a
// module path (`read_module`), or a function of this module (`read_function`).
void read_raw(Codegen& cg, std::string_view name);
void read_module(Codegen& cg, std::string_view path);
void read_function(Codegen& cg, std::string_view python_name);
// Whether `identity`, a name that raw Python calls, is the Python name of a function that the module
// defines or that its imports bring in.
bool names_module_function(const Codegen& cg, const std::string& identity);
// The text that reaches the module at `path` (dotted) from the code being compiled, recorded as read:
// the path, or the path through its top package's reserved import where a name of the module takes the
// package's name.
std::string module_ref(Codegen& cg, std::string_view path);
// From now on the module's code reaches the built-in `name`, or the modules under the top package
// `root`, through a reserved import, since a name of the module's own takes theirs.
void reach_builtin_aside(Codegen& cg, std::string_view name);
void reach_module_aside(Codegen& cg, std::string_view root);
// A plain call of a function that an `import` brings in, at `at`.
void read_imported_function(Codegen& cg, std::string_view python_name, const FnKey& fn, std::string_view module,
                            Span at);
// An annotation's text with each built-in and module package that it names reached as the module's
// code reaches it, each recorded as read ("list[int]", "typing.Any").
std::string annotation_ref(Codegen& cg, std::string hint);
// Adds the reads of one definition's code to the enclosing ones, placing those not yet placed at `at`.
void merge_reads(GlobalReads& into, GlobalReads reads, Span at);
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

}  // namespace pel::codegen
