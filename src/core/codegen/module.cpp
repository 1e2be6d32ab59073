// Module compilation: finds the one `defmodule`, reads its body item by item,
// and assembles the Python module text in its fixed layout.
#include <algorithm>
#include <array>

#include "codegen/state.h"
#include "codegen/internal.h"
#include "diag/scoped.h"
#include "unicode/unicode.h"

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

constexpr std::string_view kSpecUsage = "@spec requires `name(types) :: type` (LDR-0017-R001)";
constexpr std::string_view kParamUsage = "@param requires `name, \"text\"` (LDR-0018-R001)";
constexpr std::string_view kParamTransUsage = "@param_trans requires `name, locale: \"text\"` (LDR-0018-R003)";
constexpr std::string_view kParamTransPairs = "@param_trans takes `locale: \"text\"` pairs (LDR-0018-R003)";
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

// Reads the items of a module body into its declarations; the attributes that wait for the next
// function are its own.
struct ModuleReader {
    Codegen& cg;
    PendingAttrs pending;

    Status read_item(const Term& item);
    Status read_call(const Call& call, const std::string& name);
    Status read_alias(const Call& call);
    Status read_import(const Call& call);
    Status read_spec(const Call& call);
    Status read_type(const Call& call);
    Status read_param(const Call& call);
    Status read_param_trans(const Call& call);
    Status read_allow(const Call& call);
    Status read_constant(const Call& call, const std::string& name);
};

Status ModuleReader::read_item(const Term& item) {
    const Call* call = item.as<Call>();
    constexpr std::string_view kNotAnItem = "module-level expressions are not supported; use def/defp";
    if (!call) return cg.error({}, std::string(kNotAnItem));
    const std::string* name = call->name();
    if (!name) return cg.error(call->span, std::string(kNotAnItem));
    return read_call(*call, *name);
}

Status ModuleReader::read_call(const Call& call, const std::string& written) {
    std::string_view name = written;  // a view is told apart from most items by its length alone
    if (name == "def" || name == "defp" || name == "async def" || name == "async defp") {
        bool is_private = name.ends_with("defp");
        bool is_async = name.starts_with("async ");
        return add_def(cg, call, is_private, is_async, pending);
    }
    if (name == "defmacro") {
        pending = PendingAttrs{};
        return ok();
    }
    if (name == "require") return ok();
    if (name == "alias") return read_alias(call);
    if (name == "import") return read_import(call);
    if (name == "pyimport") return collect_pyimport(cg, call);
    if (name == "defstruct") {
        if (cg.decls.struct_fields) return cg.error(call.span, "a module may declare at most one defstruct (LDR-0004-R001)");
        PEL_ASSIGN(cg.decls.struct_fields, parse_defstruct(cg, call));
        return ok();
    }
    if (name == "@moduledoc") {
        std::optional<doc::DocInfo>& moduledoc = cg.decls.moduledoc;
        if (!moduledoc) moduledoc.emplace();
        return doc::merge_doc_value(cg.decls.file, call, *moduledoc, "@moduledoc");
    }
    if (name == "@moduledoc_trans") {
        std::optional<doc::DocInfo>& moduledoc = cg.decls.moduledoc;
        if (!moduledoc) return cg.error(call.span, "@moduledoc_trans must follow @moduledoc (LDR-0007-R001A)");
        return doc::merge_doc_trans(cg.decls.file, call, *moduledoc, "@moduledoc_trans");
    }
    if (name == "@doc") {
        if (!pending.doc) pending.doc.emplace();
        return doc::merge_doc_value(cg.decls.file, call, *pending.doc, "@doc");
    }
    if (name == "@doc_trans") {
        if (!pending.doc) return cg.error(call.span, "@doc_trans must follow the @doc it translates (LDR-0007-R001A)");
        return doc::merge_doc_trans(cg.decls.file, call, *pending.doc, "@doc_trans");
    }
    if (name == "@example") {
        PEL_ASSIGN(std::string text, doc::example_from_args(cg.decls.file, call));
        if (!pending.doc) pending.doc.emplace();
        pending.doc->examples.push_back(std::move(text));
        const Call* expanded = call.args.size() > 1 ? call.args[1].call_named(ast::doctest_expressions) : nullptr;
        pending.doc->expanded_examples.resize(pending.doc->examples.size());
        if (expanded) pending.doc->expanded_examples.back() = expanded->args;
        return ok();
    }
    if (name == "@spec") return read_spec(call);
    if (name == "@type") return read_type(call);
    if (name == "@param") return read_param(call);
    if (name == "@param_trans") return read_param_trans(call);
    if (name == "@allow") return read_allow(call);
    if (name == "@decorate") {
        if (!call.args.empty()) pending.decorators.push_back(call.args.front());
        return ok();
    }
    if (name.starts_with("@")) return read_constant(call, written);
    return cg.error(call.span, "'" + written +
                                   "' is not supported at module level (supported: def, defp, defmacro, defstruct, "
                                   "alias, import, require, pyimport, @doc, @moduledoc, @decorate, @<attribute>)");
}

Status ModuleReader::read_alias(const Call& call) {
    const ast::Alias* target = call.args.empty() ? nullptr : call.args.front().as<ast::Alias>();
    if (!target) return cg.error(call.span, "alias requires a module name");
    std::string alias_name = target->segments.empty() ? std::string() : target->segments.back();
    if (const Term* as = Term::keyword_arg(call.args, "as")) {
        const ast::Alias* short_name = as->as<ast::Alias>();
        if (!short_name || short_name->segments.size() != 1) {
            return cg.error(call.span, "as: must name a single alias");
        }
        alias_name = short_name->segments.front();
    }
    PEL_TRY(check_module_known(cg, target->segments, call.span));
    note_module_import(cg, resolve_module_path(cg.project, target->segments));
    cg.decls.aliases[alias_name] = target->segments;
    return ok();
}

Status ModuleReader::read_import(const Call& call) {
    const ast::Alias* target = call.args.empty() ? nullptr : call.args.front().as<ast::Alias>();
    if (!target) return cg.error(call.span, "import requires a module name");
    std::string path = resolve_module_path(cg.project, target->segments);
    // A star import copies the module's names while this one loads.
    note_load_read(cg, path, LoadUse{LoadUse::Kind::StarImport, ast::join_dotted(target->segments), call.span});
    cg.decls.star_imports.insert(std::move(path));
    cg.decls.imports_named.emplace_back(ast::join_dotted(target->segments), call.span);
    return ok();
}

Status ModuleReader::read_spec(const Call& call) {
    if (call.args.empty() || !call.args.front().call_named("::")) return cg.error(call.span, std::string(kSpecUsage));
    if (pending.spec) return cg.error(call.span, "only one @spec may precede a definition (LDR-0017-R001)");
    pending.spec = call.args.front();
    return ok();
}

Status ModuleReader::read_type(const Call& call) {
    if (call.args.empty()) return cg.error(call.span, std::string(kTypeUsage));
    PEL_ASSIGN(ParsedTypeDecl decl, parse_type_decl(cg, call.args.front(), call.span.line, call.span.col));
    pending.doc.reset();
    if (!pending.params.empty() || pending.spec) {
        return cg.error(call.span, "@param/@spec do not apply to @type (LDR-0027-R001)");
    }
    auto [it, inserted] = cg.decls.local_types.try_emplace(decl.name, TypeDecl{std::move(decl.params), std::move(decl.body)});
    if (!inserted) return cg.error(call.span, "@type " + it->first + " is declared twice (LDR-0027-R001)");
    return ok();
}

Status ModuleReader::read_param(const Call& call) {
    if (call.args.size() < 2) return cg.error(call.span, std::string(kParamUsage));
    const ast::Var* var = call.args[0].as<ast::Var>();
    if (!var) return cg.error(call.span, "@param requires a parameter name (LDR-0018-R001)");
    std::optional<std::string> text = Term::as_plain_str(call.args[1]);
    if (!text) return cg.error(call.span, "@param text must be a plain string (LDR-0018-R001)");
    PEL_TRY(doc::english_channel(cg.decls.file, call.span.line, call.span.col, "@param", *text));
    for (const doc::ParamDoc& entry : pending.params) {
        if (entry.name == var->name)
            return cg.error(call.span, "duplicate @param for " + var->name + " (LDR-0018-R001)");
    }
    pending.params.push_back(doc::ParamDoc{var->name, {doc::Translation{"default", std::move(*text)}}});
    return ok();
}

Status ModuleReader::read_param_trans(const Call& call) {
    const ast::Var* var = call.args.empty() ? nullptr : call.args.front().as<ast::Var>();
    if (!var) return cg.error(call.span, std::string(kParamTransUsage));
    doc::ParamDoc* entry = nullptr;
    for (doc::ParamDoc& candidate : pending.params) {
        if (candidate.name == var->name) entry = &candidate;
    }
    if (!entry) {
        return cg.error(call.span, "@param_trans " + var->name + " has no preceding @param (LDR-0018-R003)");
    }
    for (std::size_t i = 1; i < call.args.size(); ++i) {
        const ast::Pair* pair = call.args[i].as<ast::Pair>();
        if (!pair) return cg.error(call.span, std::string(kParamTransPairs));
        std::optional<std::string> text = Term::as_plain_str(*pair->value);
        if (!text) return cg.error(call.span, "@param_trans text must be a plain string (LDR-0018-R003)");
        std::string locale = pair->key;
        std::replace(locale.begin(), locale.end(), '_', '-');
        entry->texts.push_back(doc::Translation{std::move(locale), std::move(*text)});
    }
    return ok();
}

Status ModuleReader::read_allow(const Call& call) {
    for (const Term& arg : call.args) {
        const ast::Atom* atom = arg.as<ast::Atom>();
        if (!atom) {
            return cg.error(call.span, "@allow takes atom targets, e.g. @allow :stack_recursion (LDR-0019-R007)");
        }
        if (atom->name != "stack_recursion" && atom->name != "unused_function") {
            return cg.error(call.span, "@allow does not recognize :" + atom->name +
                                           "; known targets: :stack_recursion, :unused_function (LDR-0019-R007, "
                                           "LDR-0022)");
        }
        pending.allow.insert(atom->name);
    }
    return ok();
}

Status ModuleReader::read_constant(const Call& call, const std::string& name) {
    std::string attr = attribute_name(name);
    if (call.args.size() != 1) return cg.error(call.span, "@" + attr + " requires exactly one initializer expression");
    if (!cg.decls.attributes.insert(attr).second) {
        return cg.error(call.span, "module attribute @" + attr + " is declared twice (LDR-0004-R010)");
    }
    cg.decls.constants.push_back(ModuleConstant{std::move(attr), call.args.front(), call.span});
    return ok();
}

bool has_main_tail(const FnDef& fn) {
    if (fn.name != "main" || fn.is_private) return false;
    for (const Clause& clause : fn.clauses) {
        if (clause.params.empty()) return true;
    }
    return false;
}

// Python refuses a statement nested deeper than it can count; such output must not be written.
Status check_nesting(const Codegen& cg, std::string_view text, Span span) {
    if (std::optional<std::string> problem = python_nesting_problem(text)) return cg.error(span, *problem);
    return ok();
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
    std::set<std::string> deferred = cg.options.defer_example_imports ? example_only_imports(cg) : std::set<std::string>{};
    for (const std::string& name : cg.record.module_imports) {
        if (!cg.project.macro_only.contains(name) && !deferred.contains(name)) lines.push_back("import " + name);
    }
    for (const std::string& name : cg.decls.star_imports) {
        if (!cg.project.macro_only.contains(name)) lines.push_back("from " + name + " import *");
    }
    lines.insert(lines.end(), std::make_move_iterator(last.begin()), std::make_move_iterator(last.end()));
}

}  // namespace

std::string Codegen::helper_code(const std::set<std::string>& helpers) {
    std::string out;
    for (const NamedText& helper : kHelpers) {
        if (helpers.contains(std::string(helper.name))) out += helper.text;
    }
    return out;
}

namespace {

// Module names that differ only in how their accents are encoded (`Café` with
// é as one character or as e and a combining accent) are the same name.
bool same_module_name(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    if (a == b) return true;
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i] && unicode::nfc(a[i]) != unicode::nfc(b[i])) return false;
    }
    return true;
}

// The one `defmodule` of the file, its name checked against the expected one.
Result<const Call*> find_defmodule(Codegen& cg, const Term& tree) {
    const Call* defmodule = nullptr;
    for (const Term& item : ast::block_items(tree)) {
        const Call* call = item.call_named("defmodule");
        if (!call) continue;
        if (defmodule) {
            return cg.error(defmodule->span, "a source file must contain exactly one defmodule (LDR-0001-R013)");
        }
        defmodule = call;
    }
    if (!defmodule) return cg.error({}, "a source file must contain one defmodule");
    const ast::Alias* name = defmodule->args.empty() ? nullptr : defmodule->args.front().as<ast::Alias>();
    if (!name) return cg.error(defmodule->span, "defmodule requires a module name");
    if (cg.decls.module.empty()) {
        cg.decls.module = name->segments;
    } else if (!same_module_name(cg.decls.module, name->segments)) {
        return cg.error(defmodule->span, "module name " + ast::join_dotted(name->segments) +
                                             " does not match its file path (expected " + ast::join_dotted(cg.decls.module) +
                                             ") (LDR-0001-R013)");
    }
    return defmodule;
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
            cg.record.missing_functions.push_back({value, bare->name, bare->name, 0, true, false, cg.scratch.load_use, constant.span});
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
        for (const std::string& var : cg.record.type_vars) head += var + " = " + pieces.typing + ".TypeVar(\"" + var + "\")\n";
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

}  // namespace

namespace {

// The top packages of the modules that a term names: each becomes an import line of its module. And
// the names that its raw Python mentions.
void add_module_references(const Codegen& cg, const Term& term, std::set<std::string>& bound, RawNames& raw) {
    if (const ast::Alias* alias = term.as<ast::Alias>()) {
        std::vector<std::string> full = cg.decls.resolve_alias(alias->segments);
        if (!full.empty() && full != cg.decls.module && !(full.size() == 1 && full.front() == "IO")) {
            std::string path = resolve_module_path(cg.project, full);
            bound.insert(path.substr(0, path.find('.')));
        }
    } else if (const Call* call = term.as<Call>()) {
        if (call->is_named("$python")) note_raw_python(raw, *call);
        if (const ast::Dot* dot = std::get_if<ast::Dot>(&call->callee)) note_raw_name(raw, dot->name, true);
    }
    any_child(term, [&](const Term& child) {
        add_module_references(cg, child, bound, raw);
        return false;
    });
}

}  // namespace

namespace {

// What the module exports that its definitions bind, from the module's body items read so far:
// `complete` when that is all of them. The modules its import lines bind are left to the caller.
ModuleExports defined_exports(const Codegen& cg, bool complete) {
    ModuleExports exports;
    exports.owner = ast::join_dotted(cg.decls.module);
    exports.complete = complete;
    if (cg.decls.struct_fields) {
        std::vector<std::string>& fields = exports.struct_fields.emplace();
        for (const StructField& field : *cg.decls.struct_fields) fields.push_back(field.name);
    }
    using Kind = ExportedName::Kind;
    for (const FnDef& fn : cg.decls.fns.fns) {
        if (fn.is_private) {
            exports.private_functions.insert(fn.name);
            continue;
        }
        if (!fn.decorators.empty()) {
            exports.decorated.insert(fn.name);
        } else if (KeywordParams params = keyword_params(fn); !params.by_position) {
            exports.keyword_params.emplace(fn.name, std::move(params));
        }
        std::vector<ExportedName>& names = exports.names[python_identity(map_ident(fn.name))];
        for (auto it = cg.decls.functions.lower_bound(FnKey{fn.name, 0}); it != cg.decls.functions.end() && it->first == fn.name;
             ++it) {
            exports.functions.insert(*it);
            names.push_back({Kind::Function, fn.name, it->second});
        }
    }
    for (const ModuleConstant& constant : cg.decls.constants) {
        exports.names[python_identity(map_ident(constant.name))].push_back({Kind::Attribute, constant.name});
    }
    if (cg.decls.struct_fields && !cg.decls.module.empty())
        exports.names[python_identity(struct_class_name(cg.decls.module))].push_back({Kind::StructClass, cg.decls.module.back()});
    for (const auto& [imported, at] : cg.decls.imports_named) exports.imports.push_back(imported);
    return exports;
}

void add_bound_modules(ModuleExports& exports, std::set<std::string> bound_modules) {
    for (const std::string& bound : bound_modules) {
        exports.names[python_identity(bound)].push_back({ExportedName::Kind::Module, bound});
    }
}

// What `from {module} import *` brings in, read off the body items read so far, before the module's
// code is emitted: the modules its code names are looked for in the items.
ModuleExports exports_of(const Codegen& cg, std::span<const Term> items_read, bool complete) {
    ModuleExports exports = defined_exports(cg, complete);
    std::set<std::string> bound_modules;
    for (const Term& item : items_read) {
        const Call* call = item.as<Call>();
        bool names_modules =
            call && !call->is_named("defmacro") && !call->is_named("require") && !call->is_named("import");
        if (names_modules) add_module_references(cg, item, bound_modules, exports.raw);
    }
    bound_modules.merge(import_bound_names(cg.record, cg.project));
    add_bound_modules(exports, std::move(bound_modules));
    return exports;
}

// The same once the whole module is emitted, which has found its import lines and raw Python.
ModuleExports emitted_exports(const Codegen& cg) {
    ModuleExports exports = defined_exports(cg, true);
    exports.raw = cg.record.raw;
    add_bound_modules(exports, import_bound_names(cg.record, cg.project));
    return exports;
}

}  // namespace

ModuleExports Codegen::read_exports(const Term& tree) {
    Result<const Call*> defmodule = find_defmodule(*this, tree);
    const Term* body = defmodule.ok() ? Term::keyword_arg(defmodule.value()->args, "do") : nullptr;
    if (!body || ast::find_too_deep(*body, ast::max_tree_depth)) return {};
    ModuleReader reader{*this, {}};
    std::span<const Term> items = ast::block_items(*body);
    std::size_t read = 0;
    while (read < items.size() && reader.read_item(items[read]).ok()) ++read;
    return exports_of(*this, items.first(read), read == items.size());
}

namespace {

// The body of the file's one `defmodule`.
Result<const Term*> module_body(Codegen& cg, const Term& tree) {
    PEL_ASSIGN(const Call* defmodule, find_defmodule(cg, tree));
    const Term* body = Term::keyword_arg(defmodule->args, "do");
    if (!body) return cg.error(defmodule->span, "defmodule requires a do block");
    PEL_TRY(check_sections(cg, *defmodule, "defmodule", ast::kDoSection));
    // Every step after this walks the body recursively; a body too deep for the stack is refused here.
    if (std::optional<Span> at = ast::find_too_deep(*body, ast::max_tree_depth)) {
        return cg.error(*at, nested_too_deeply);
    }
    return body;
}

// Whether the module has nothing to emit: no function, constant or struct, and no `import` (whose
// line is runtime output of its own).
bool has_no_runtime_output(const Declarations& decls) {
    return decls.fns.fns.empty() && decls.constants.empty() && !decls.struct_fields && decls.star_imports.empty();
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

Result<std::string> Codegen::compile(const Term& tree) {
    PEL_ASSIGN(const Term* body, module_body(*this, tree));
    std::span<const Term> items = ast::block_items(*body);
    ModuleReader reader{*this, {}};
    for (const Term& item : items) PEL_TRY(reader.read_item(item));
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
