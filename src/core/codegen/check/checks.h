// Checks of what a module declares: names and module constant reads that would
// compile to Python which fails or silently does something else, caught
// before any code is emitted. Each reads the declarations alone (and, for
// what imports bring in, the project's export table); the check of module
// constant reads may give a variable a Python name of its own in the naming
// plan. A lint of unreferenced private functions reads them too.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ast/ast.h"
#include "codegen/declarations.h"
#include "codegen/naming_plan.h"
#include "diag/diag.h"

namespace pel::codegen {

// A name that the module defines at its top level: the struct class, a module constant or a function.
struct ModuleName {
    std::string python;  // as the generated text writes it
    std::string source;  // as messages quote it: "`@limit`", "`total`", "the struct class Item"
    Span span;
    bool struct_class = false;  // named after the module
};
std::vector<ModuleName> module_level_names(const Declarations& decls);

// The compiler names its temporaries, argument tuples, lifted functions and runtime helpers with this
// prefix; a name of the program that Python reads as one of those would silently be it.
inline constexpr std::string_view kReservedPrefix = "_pel_";
// An error at `span` when `python`, the Python name that `what` (as messages name it) takes or reads
// (`verb`), begins with the reserved prefix.
Status check_reserved_name(const Declarations& decls, std::string_view python, const std::string& what,
                           std::string_view verb, Span span, std::string_view remedy = "rename it");
// That error for `identity`, the `python_identity` of a name that begins with the reserved prefix; for
// callers that only describe the name once it is refused.
Diagnostic reserved_name_error(const Declarations& decls, std::string_view identity, const std::string& what,
                               std::string_view verb, Span span, std::string_view remedy = "rename it");
// An error at `span` when `python` is a module attribute that Python itself sets or reads (`__name__`,
// `__builtins__`, `__all__`, ...): a module-level name of the program must not replace it.
Status check_module_attribute_name(const Declarations& decls, std::string_view python, const std::string& what,
                                   std::string_view verb, Span span, std::string_view remedy = "rename it");

// A module constant may not be named like a function of the module, at any arity.
Status check_constant_names(const Declarations& decls);
// The module's functions, constants, struct class and struct fields must not take a reserved name, nor
// the functions and constants an attribute that Python keeps for the module.
Status check_reserved_names(const Declarations& decls, std::span<const ModuleName> names);
// Two module-level names that become one Python name would silently replace each other.
Status check_python_names(const Declarations& decls, std::span<const ModuleName> names);
// A module-level name, or a name that an `import` brings in, that takes the name of a `pyimport`:
// `$python` text reads that name as it is written, so it cannot be reached another way.
Status check_pyimport_names(const Declarations& decls, const ExportTable& exports, std::span<const ModuleName> names);
// Module constant reads that Python would resolve wrongly: a constant read before it is assigned, or
// computed from a function that does not exist yet. A variable of a function that reads a constant of
// its name gets a Python name of its own.
Status check_constant_reads(const Declarations& decls, NamingPlan& naming);
// A decorator runs where its function is defined: it cannot call or capture a function defined after it.
Status check_decorator_reads(const Declarations& decls);
// Two distinct variables of one definition (`owner`, at `span`) that compile to one Python name, and a
// variable or a function that the definition reads under a reserved name.
Status check_variable_names(const Declarations& decls, std::span<const ast::Term* const> terms, std::string_view owner,
                            Span span);
// `check_variable_names` of each definition of the module, and of each expression that runs on its own
// at module level.
Status check_module_variables(const Declarations& decls);

// Whether evaluating the term needs something the module defines after its struct class: a module
// constant, a function of this module, or this module's own struct. Anonymous function bodies are
// not entered: they run later.
bool reads_module_definitions(const Declarations& decls, const ast::Term& term);

// Warns of each private function that nothing else in the module names, unless it is allowed.
void lint_unreferenced_defps(const Declarations& decls, std::vector<Diagnostic>& warnings);

}  // namespace pel::codegen
