// The state of one module's compilation (`Codegen`): the parts that say what
// each step reads, and the conventions of the emitters (emit/), which are free
// functions of it.
//
// The steps, in module/module.cpp: the module body is read into the
// declarations (module/body.cpp); the checks of the declarations run
// (check/); the code is emitted, filling the scratch and the record (emit/);
// what was recorded is judged (judge/), which may add to the naming plan and
// have the code emitted again; the pieces are assembled.
//
// Emitter conventions:
// - An expression emitter returns one Python expression and appends the
//   statements that must run first to `pre`, the hoisted statement list.
// - A statement emitter appends lines to `out` and takes a `Mode` and the
//   index in `scratch.temps` of the temporary that assign mode writes.
// - A line carries no line break and no indentation of its enclosing block;
//   nested lines carry their own indentation, four spaces per level
//   (`push_indented`).
// - Temporaries come from `fresh_tmp` ("_pel_" + prefix + the module's one
//   counter).
// - Every emitter yields its text or exactly one `Diagnostic`.
// - The scratch changes only through scope guards (diag/scoped.h), which
//   undo the change on every exit; `at_rest` checks it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ast/ast.h"
#include "codegen/codegen.h"
#include "codegen/declarations.h"
#include "codegen/emission.h"
#include "codegen/names.h"
#include "codegen/naming_plan.h"
#include "diag/diag.h"
#include "diag/scoped.h"

namespace pel::codegen {

using Lines = std::vector<std::string>;

// What a statement emitter does with the value of its statement.
enum class Mode : std::uint8_t {
    Return = 0,   // "return {}"
    Assign = 1,   // "{} = {}" with the temporary at the given index of `temps`
    Discard = 2,  // the value as an expression statement, unless it has no effect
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
    // asked for (`check_module_known`).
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

    // The Python text of the expanded module; empty with `macro_only` set when it has no runtime output.
    Result<std::string> compile(const ast::Term& tree);
    // The runtime helper definitions for `helpers`, in their fixed order.
    static std::string helper_code(const std::set<std::string>& helpers);

    // A diagnostic of this module at `span` (0:0 for none).
    Diagnostic error(Span span, std::string message) const;
    // At the call's position when the term is a call, else with no position.
    Diagnostic error_at_term(const ast::Term& term, std::string message) const;

    // Makes "_pel_{prefix}{n}", appends it to `temps` and returns its index there.
    std::size_t fresh_tmp(std::string_view prefix);
};

// The tree that `make` rewrites `node` into, made on the first call for the node and kept with the
// module's compilation.
template <class Make>
const ast::Term& rewrite_once(Codegen& cg, const ast::Call& node, Make&& make) {
    if (auto found = cg.scratch.rewrites.find(&node); found != cg.scratch.rewrites.end()) return *found->second;
    const ast::Term& made = cg.scratch.made_trees.emplace_back(make());
    cg.scratch.rewrites.emplace(&node, &made);
    return made;
}

using ast::any_child;

}  // namespace pel::codegen

