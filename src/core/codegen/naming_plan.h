// The naming plan of a module: where a name of the program and a name that
// only the generated code needs would take one Python name, which of the
// compiler's names steps aside.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace pel::codegen {

// The names that the plan gives the compiler's side where a name of the program takes its own: none
// can be a program's.
//
// The no-match exception, and the name that it takes aside.
inline constexpr std::string_view kMatchError = "PelMatchError";
inline constexpr std::string_view kRenamedMatchError = "_pel_PelMatchError";
// The module `builtins`, which reaches a built-in whose name the module takes for one of its own,
// imported under a name that no program can take.
inline constexpr std::string_view kBuiltinsAlias = "_pel_builtins";
inline constexpr std::string_view kBuiltinsImport = "builtins as _pel_builtins";
// A module whose top package the module takes for a name of its own is imported again under this
// prefix and the package's name.
inline constexpr std::string_view kModuleRootPrefix = "_pel_mod_";
// A variable that would hide a name of its code's takes this prefix before its `hygienic_name`: no
// name of a program begins with it, and the compiler makes no other name that does.
inline constexpr std::string_view kRenamedVariablePrefix = "_pel_var_";

// How this module keeps the names of the program apart from the names that only its generated code
// needs (a built-in, the top package of a module, a function it calls, a runtime helper), where one
// would take the other's Python name: always by naming the compiler's side differently. What the code
// needs is known once it is emitted, so an emission that meets such a clash adds its resolution here
// and the module's code is emitted again from the start with the plan (`Codegen::compile`). A module
// without a clash keeps an empty plan and is emitted once. The plan only grows.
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

    // Gives the variable `hygienic` of the definition `owner` a Python name of its own.
    void rename_variable(std::string_view owner, const std::string& hygienic) {
        auto names = variables.find(owner);
        if (names == variables.end()) names = variables.emplace(owner, std::set<std::string>{}).first;
        names->second.insert(hygienic);
    }

    friend bool operator==(const NamingPlan&, const NamingPlan&) = default;
};

}  // namespace pel::codegen
