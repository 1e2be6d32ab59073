// Module compilation: the order of its steps (the body read into the
// declarations, their checks, the code emitted, what it recorded judged, the
// emission done again while the naming plan grows) and the assembly of the
// Python module text in its fixed layout.
#include "codegen/module/module.h"

#include <algorithm>
#include <array>

#include "codegen/emit/docstrings.h"
#include "codegen/emit/expressions.h"
#include "codegen/emit/functions.h"
#include "codegen/emit/python_names.h"
#include "codegen/emit/structs.h"
#include "codegen/judge/judges.h"
#include "codegen/python_limits.h"
#include "codegen/scope.h"
#include "codegen/state.h"
#include "codegen/text.h"
#include "diag/scoped.h"

namespace pel::codegen {

using ast::Call;
using ast::Term;

Codegen::Codegen(std::string file, std::vector<std::string> module, const ProjectTables& project) : project(project) {
    decls.file = std::move(file);
    decls.module = std::move(module);
}

const ProjectTables& Codegen::no_project() {
    static const ProjectTables none;
    return none;
}

bool Codegen::at_rest() const {
    const EmissionScratch& at = scratch;
    return at.fn_frame == nullptr && !at.current_fn && !at.in_async && !at.awaited && at.events.open_lists == 0 &&
           at.type_stack.empty() && at.lambda_tries == 0 && !at.load_use && at.naming_owner.empty() &&
           at.definition == nullptr && at.rescue_scope == RescueScope::None && at.lambda_scopes.empty() &&
           at.emitting_at == Span{};
}

Diagnostic Codegen::error(Span span, std::string message) const { return decls.error(span, std::move(message)); }

Diagnostic Codegen::error_at_term(const Term& term, std::string message) const {
    return error(span_of(term), std::move(message));
}

namespace {

constexpr std::string_view kMainTail = "\n\nif __name__ == \"__main__\":\n    main()\n";

constexpr std::array<NamedText, 9> kHelpers = {{
    {"truthy", "\ndef _pel_truthy(value):\n    return value is not None and value is not False\n"},
    {"and", "\ndef _pel_and(value, then):\n    return then() if _pel_truthy(value) else value\n"},
    {"or", "\ndef _pel_or(value, then):\n    return value if _pel_truthy(value) else then()\n"},
    // Division truncated toward zero. Where `//` rounded down and left a remainder of the other sign
    // than the dividend (ints, floats, fractions, timedeltas), the quotient is that of the negated
    // dividend, negated; a `//` that truncates itself (Decimal) leaves no such remainder. Signs are
    // told by `-` and `<` alone, which a timedelta has; a zero quotient comes out unsigned (`q - q`).
    {"intdiv",
     "\ndef _pel_div(a, b):\n    q = a // b\n    r = a - q * b\n    if r and (r < -r) != (a < -a):\n"
     "        q = -(-a // b) or q - q\n    return q\n\n\n"
     "def _pel_rem(a, b):\n    return a - _pel_div(a, b) * b\n"},
    {"match_error", "\nclass PelMatchError(Exception):\n    pass\n"},
    {"inspect", "\ndef _pel_inspect(value):\n    print(repr(value))\n    return value\n"},
    // A mapping pattern recognises every mapping, as the map patterns of the program do.
    {"pairs",
     "\ndef _pel_pairs(source):\n    match source:\n        case {}:\n            return source.items()\n"
     "    return source\n"},
    // The tail of an empty list fails as its head does.
    {"tl", "\ndef _pel_tl(items):\n    items[0]\n    return items[1:]\n"},
    // A negative index is out of range, not counted from the end.
    {"elem",
     "\ndef _pel_elem(items, index):\n    value = items[index]\n    if index < 0:\n"
     "        raise IndexError(\"tuple index out of range\")\n    return value\n"},
}};

// Whether the module has nothing to emit: no function, constant or struct, and no `import` (whose
// line is runtime output of its own).
bool has_no_runtime_output(const Declarations& decls) {
    return decls.fns.fns.empty() && decls.constants.empty() && !decls.struct_fields && decls.star_imports.empty();
}

bool has_main_tail(const FnDef& fn) {
    if (fn.name != "main" || fn.is_private) return false;
    for (const Clause& clause : fn.clauses) {
        if (clause.params.empty()) return true;
    }
    return false;
}

// The checks of the declarations before any code is emitted; they may add to the naming plan.
Status check_declarations(Codegen& cg, std::span<const ModuleName> names) {
    const Declarations& decls = cg.decls;
    PEL_TRY(check_constant_names(decls));
    PEL_TRY(check_reserved_names(decls, names));
    PEL_TRY(check_python_names(decls, names));
    PEL_TRY(check_pyimport_names(decls, cg.project.exports, names));
    PEL_TRY(check_constant_reads(decls, cg.naming));
    PEL_TRY(check_decorator_reads(decls));
    return check_module_variables(decls);
}

// Python refuses a statement nested deeper than it can count; such output must not be written.
Status check_nesting(const Codegen& cg, std::string_view text, Span span) {
    if (std::optional<std::string> problem = python_nesting_problem(text)) return cg.error(span, *problem);
    return ok();
}

Result<std::string> emit_constants(Codegen& cg, const std::vector<ModuleConstant>& constants) {
    std::string out;
    for (const ModuleConstant& constant : constants) {
        auto at_load = enter(cg.scratch.load_use, LoadUse{LoadUse::Kind::Constant, constant.name, constant.span});
        DefinitionVars vars{{&constant.value}, {}};
        auto in_definition = enter(cg.scratch.definition, &vars);
        auto here = enter(cg.scratch.emitting_at, constant.span);
        Lines pre;
        auto reads = enter(cg.record.global_reads, GlobalReads{});
        PEL_ASSIGN(std::string value, emit_expr(cg, constant.value, pre));
        // A bare name is read as the module loads, as a call of it would be; no variable is bound there.
        if (const ast::Var* bare = constant.value.as<ast::Var>(); bare && !bare->mark) {
            cg.record.missing_functions.push_back(
                {value, bare->name, bare->name, 0, true, false, cg.scratch.load_use, constant.span});
        }
        GlobalReads value_reads = reads.finish();
        merge_reads(cg.record.global_reads, std::move(value_reads), constant.span);
        std::string text = "\n";
        for (const std::string& line : pre) {
            text += line;
            text += '\n';
        }
        text += map_ident(constant.name);
        text += " = ";
        text += value;
        text += '\n';
        PEL_TRY(check_nesting(cg, text, constant.span));
        out += text;
    }
    return out;
}

Result<std::string> emit_functions(Codegen& cg, const FnList& fns) {
    std::string out;
    for (const FnDef& fn : fns.fns) {
        PEL_ASSIGN(std::string text, compile_fun(cg, fn));
        PEL_TRY(check_nesting(cg, text, fn.span));
        out += '\n';
        out += text;
    }
    return out;
}

// The runtime helpers, with the names that the naming plan changes in two of them (the texts of the table).
std::string helper_text(Codegen& cg) {
    if (cg.naming.builtins.empty() && !cg.naming.match_error) return Codegen::helper_code(cg.record.helpers);
    std::string out;
    for (const NamedText& helper : kHelpers) {
        if (!cg.record.helpers.contains(std::string(helper.name))) continue;
        if (helper.name == "match_error") {
            out += "\nclass " + match_error_ref(cg) + "(" + builtin_ref(cg, "Exception") + "):\n    pass\n";
        } else if (helper.name == "inspect") {
            out += "\ndef _pel_inspect(value):\n    " + builtin_ref(cg, "print") + "(" + builtin_ref(cg, "repr") +
                   "(value))\n    return value\n";
        } else if (helper.name == "elem") {
            out += "\ndef _pel_elem(items, index):\n    value = items[index]\n    if index < 0:\n        raise " +
                   builtin_ref(cg, "IndexError") + "(\"tuple index out of range\")\n    return value\n";
        } else {
            out += helper.text;
        }
    }
    return out;
}

// Whether the import line of `entry`, of `py_imports`, is a `pyimport ... as:` whose name the compiler's
// own import lines bind too (`resolve_module_names`): it comes after them, so that the name is the alias's.
bool binds_alias_last(const Codegen& cg, const std::string& entry) {
    if (cg.naming.module_roots.empty() || !cg.decls.pyimport_lines.contains(entry)) return false;
    std::size_t as = entry.find(" as ");
    return as != std::string::npos && cg.naming.module_roots.contains(std::string_view(entry).substr(as + 4));
}

void append_import_lines(const Codegen& cg, Lines& lines) {
    if (cg.options.lazy_annotations) lines.push_back("from __future__ import annotations");
    Lines last;
    for (const std::string& name : cg.record.py_imports) {
        (binds_alias_last(cg, name) ? last : lines).push_back("import " + name);
    }
    std::set<std::string> deferred =
        cg.options.defer_example_imports ? example_only_imports(cg) : std::set<std::string>{};
    for (const std::string& name : cg.record.module_imports) {
        if (!cg.project.macro_only.contains(name) && !deferred.contains(name)) lines.push_back("import " + name);
    }
    for (const std::string& name : cg.decls.star_imports) {
        if (!cg.project.macro_only.contains(name)) lines.push_back("from " + name + " import *");
    }
    lines.insert(lines.end(), std::make_move_iterator(last.begin()), std::make_move_iterator(last.end()));
}

// The generated pieces in their fixed order.
struct ModulePieces {
    std::optional<std::string> docstring;
    std::string typing;  // what reaches the module `typing` for the type variable lines
    std::string helpers;
    std::string struct_text;
    std::string constants_text;
    std::string functions_text;
};

// The module's text is most of the module's Python: the pieces before it are put in front of it in
// place, so that a large module's text is never held twice.
std::string assemble(const Codegen& cg, ModulePieces pieces) {
    std::string head;
    if (pieces.docstring) {
        head += "\"\"\"";
        head += docstring_body(*pieces.docstring);
        head += "\"\"\"\n";
    }
    Lines imports;
    append_import_lines(cg, imports);
    if (!imports.empty()) {
        if (!head.empty()) head += '\n';
        for (const std::string& line : imports) {
            head += line;
            head += '\n';
        }
    }
    if (!pieces.helpers.empty()) {
        head += '\n';
        head += pieces.helpers;
    }
    if (!cg.record.type_vars.empty()) {
        head += '\n';
        for (const std::string& var : cg.record.type_vars)
            head += var + " = " + pieces.typing + ".TypeVar(\"" + var + "\")\n";
    }
    if (cg.decls.struct_fields) {
        head += '\n';
        head += pieces.struct_text;
    }
    head += pieces.constants_text;
    std::string out = std::move(pieces.functions_text);
    out.insert(0, head);
    // Examples run once the module has loaded: the modules that only they import can load after it.
    if (cg.options.defer_example_imports) {
        std::string late;
        for (const std::string& name : example_only_imports(cg)) {
            if (!cg.project.macro_only.contains(name)) late += "import " + name + "\n";
        }
        if (!late.empty()) out += "\n\n" + late;
    }
    if (cg.main_tail) out += kMainTail;
    if (out.empty() || out.back() != '\n') out += '\n';
    return out;
}

// The module's code, emitted with the naming plan as it stands, then judged on what the emission
// recorded, and assembled.
Result<std::string> emit_module(Codegen& cg, std::span<const ModuleName> names) {
    ModulePieces pieces;
    if (cg.decls.struct_fields) {
        PEL_ASSIGN(pieces.struct_text, emit_struct_class(cg, *cg.decls.struct_fields));
        PEL_TRY(check_nesting(cg, pieces.struct_text, {}));
    }
    PEL_ASSIGN(pieces.constants_text, emit_constants(cg, cg.decls.constants));
    PEL_ASSIGN(pieces.functions_text, emit_functions(cg, cg.decls.fns));
    PEL_TRY(check_missing_functions(cg.decls, cg.record, cg.project, cg.options));
    PEL_TRY(check_keyword_calls(cg.decls, cg.record, cg.project, cg.options));
    if (cg.options.gather_exports && !cg.options.imported) cg.exports = emitted_exports(cg);
    rename_module_level_variables(cg.decls, cg.record, cg.naming);
    PEL_TRY(resolve_module_names(cg.decls, cg.record, cg.project, names, cg.naming));
    lint_unreferenced_defps(cg.decls, cg.record.warnings);
    PEL_ASSIGN(pieces.docstring, docstring_text(cg, cg.decls.moduledoc, 0, 0));
    pieces.helpers = helper_text(cg);
    // The type variable lines run before the module's own names are bound: only an import can take
    // the module's name from them.
    if (!cg.record.type_vars.empty()) {
        pieces.typing = cg.naming.module_roots.contains("typing") ? module_ref(cg, "typing") : "typing";
    }
    return assemble(cg, std::move(pieces));
}

}  // namespace

std::string Codegen::helper_code(const std::set<std::string>& helpers) {
    std::string out;
    for (const NamedText& helper : kHelpers) {
        if (helpers.contains(std::string(helper.name))) out += helper.text;
    }
    return out;
}

Result<std::string> Codegen::compile(const Term& tree) {
    PEL_ASSIGN(const Term* body, module_body(*this, tree));
    std::span<const Term> items = ast::block_items(*body);
    std::size_t items_read = 0;
    PEL_TRY(read_module_items(*this, items, items_read));
    // A module that others import: they compile with its exports, so those are read off the body.
    if (options.gather_exports && options.imported) exports = exports_of(*this, items, true);
    if (has_no_runtime_output(decls)) {
        macro_only = true;
        if (options.gather_exports && !options.imported) exports = emitted_exports(*this);
        return std::string();
    }
    std::vector<ModuleName> names = module_level_names(decls);
    PEL_TRY(check_declarations(*this, names));
    main_tail = std::any_of(decls.fns.fns.begin(), decls.fns.fns.end(), has_main_tail);

    // Emitting may show that a name of the program takes a name that the code needs, which the plan
    // then names aside; the code emitted so far names it as it was, so the module is emitted again
    // from where the reading of its body left the record. The plan only grows, and it names finitely
    // many things, so this ends; most modules are emitted once.
    const EmissionRecord read = record;
    while (true) {
        const NamingPlan planned = naming;
        Result<std::string> text = emit_module(*this, names);
        if (naming == planned) return text;
        scratch = EmissionScratch{};
        record = read;
    }
}

}  // namespace pel::codegen
