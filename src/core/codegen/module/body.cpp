// Reading a module body: the one `defmodule` of the file, and its items read
// one by one into the declarations (definitions, attributes, imports,
// structs, types), each checked as it is read.
#include <algorithm>

#include "codegen/check/checks.h"
#include "codegen/emit/annotations.h"
#include "codegen/emit/control_forms.h"
#include "codegen/emit/references.h"
#include "codegen/emit/structs.h"
#include "codegen/module/module.h"
#include "codegen/state.h"
#include "diag/big_stack.h"
#include "unicode/unicode.h"

namespace pel::codegen {

using ast::Call;
using ast::Term;

namespace {

// Usage messages shared by the checks below; each gives the form the attribute must take and the
// rule it enforces.
constexpr std::string_view kSpecUsage = "@spec requires `name(types) :: type` (LDR-0017-R001)";
constexpr std::string_view kParamUsage = "@param requires `name, \"text\"` (LDR-0018-R001)";
constexpr std::string_view kParamTransUsage = "@param_trans requires `name, locale: \"text\"` (LDR-0018-R003)";
constexpr std::string_view kParamTransPairs = "@param_trans takes `locale: \"text\"` pairs (LDR-0018-R003)";

// Reads the items of a module body into its declarations; the attributes that wait for the next
// function are its own.
struct ModuleReader {
    // The generator whose declarations every item writes into and whose error reports each
    // failure; it is held by reference, so it must outlive the reader.
    Codegen& cg;
    // Attributes gather here until the next def takes them; add_def moves them into the new
    // function and resets this to empty, and defmacro simply drops them.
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

// Every item must be a call with a plain name; a bare term, or a call whose callee has no name,
// gets the same message, the bare term with no span position.
Status ModuleReader::read_item(const Term& item) {
    const Call* call = item.as<Call>();
    constexpr std::string_view kNotAnItem = "module-level expressions are not supported; use def/defp";
    if (!call) return cg.error({}, std::string(kNotAnItem));
    const std::string* name = call->name();
    if (!name) return cg.error(call->span, std::string(kNotAnItem));
    return read_call(*call, *name);
}

// Dispatch by written name, in order: definitions, imports, documentation, the known attributes,
// then any other @name as a module constant; anything else is an error listing the supported
// forms.
Status ModuleReader::read_call(const Call& call, const std::string& written) {
    std::string_view name = written;  // a view is told apart from most items by its length alone
    // The four def spellings share one path: a "defp" suffix marks private and an "async " prefix
    // marks async, so "async defp" is both.
    if (name == "def" || name == "defp" || name == "async def" || name == "async defp") {
        bool is_private = name.ends_with("defp");
        bool is_async = name.starts_with("async ");
        return add_def(cg, call, is_private, is_async, pending);
    }
    // Nothing of a macro is recorded here; clearing pending keeps a @doc or @spec written before a
    // defmacro from landing on the next def.
    if (name == "defmacro") {
        pending = PendingAttrs{};
        return ok();
    }
    if (name == "require") return ok();
    if (name == "alias") return read_alias(call);
    if (name == "import") return read_import(call);
    if (name == "pyimport") return collect_pyimport(cg, call);
    if (name == "defstruct") {
        // A second defstruct is refused before it is parsed, so the first one's fields stay.
        if (cg.decls.struct_fields)
            return cg.error(call.span, "a module may declare at most one defstruct (LDR-0004-R001)");
        PEL_ASSIGN(cg.decls.struct_fields, parse_defstruct(cg.decls, call));
        return ok();
    }
    if (name == "@moduledoc") {
        std::optional<doc::DocInfo>& moduledoc = cg.decls.moduledoc;
        // @moduledoc may be repeated: the first creates the entry and later ones merge into it.
        if (!moduledoc) moduledoc.emplace();
        return doc::merge_doc_value(cg.decls.file, call, *moduledoc, "@moduledoc");
    }
    if (name == "@moduledoc_trans") {
        std::optional<doc::DocInfo>& moduledoc = cg.decls.moduledoc;
        // A translation needs the @moduledoc it translates, so it is refused while none has been
        // read.
        if (!moduledoc) return cg.error(call.span, "@moduledoc_trans must follow @moduledoc (LDR-0007-R001A)");
        return doc::merge_doc_trans(cg.decls.file, call, *moduledoc, "@moduledoc_trans");
    }
    if (name == "@doc") {
        // Like @moduledoc, @doc merges into a pending entry made on first use, which waits for the
        // next def.
        if (!pending.doc) pending.doc.emplace();
        return doc::merge_doc_value(cg.decls.file, call, *pending.doc, "@doc");
    }
    if (name == "@doc_trans") {
        if (!pending.doc) return cg.error(call.span, "@doc_trans must follow the @doc it translates (LDR-0007-R001A)");
        return doc::merge_doc_trans(cg.decls.file, call, *pending.doc, "@doc_trans");
    }
    if (name == "@example") {
        // The example text is read before the pending doc is touched, so a malformed @example
        // leaves no empty doc behind.
        PEL_ASSIGN(std::string text, doc::example_from_args(cg.decls.file, call));
        if (!pending.doc) pending.doc.emplace();
        pending.doc->examples.push_back(std::move(text));
        // A second argument that is a doctest-expressions call carries the expanded forms of this
        // example.
        const Call* expanded = call.args.size() > 1 ? call.args[1].call_named(ast::doctest_expressions) : nullptr;
        // Resizing after each push keeps expanded_examples as long as examples, so index i of both
        // refers to the same example; one without expansion gets an empty entry.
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
        // An empty @decorate adds nothing; only the first argument is kept.
        if (!call.args.empty()) pending.decorators.push_back(call.args.front());
        return ok();
    }
    // Any other @name becomes a module constant; the written string, not the view, is passed on.
    if (name.starts_with("@")) return read_constant(call, written);
    return cg.error(call.span, "'" + written +
                                   "' is not supported at module level (supported: def, defp, defmacro, defstruct, "
                                   "alias, import, require, pyimport, @doc, @moduledoc, @decorate, @<attribute>)");
}

Status ModuleReader::read_alias(const Call& call) {
    // The short name defaults to the target's last segment, so `alias A.B.C` binds C.
    const ast::Alias* target = call.args.empty() ? nullptr : call.args.front().as<ast::Alias>();
    if (!target) return cg.error(call.span, "alias requires a module name");
    std::string alias_name = target->segments.empty() ? std::string() : target->segments.back();
    if (const Term* as = Term::keyword_arg(call.args, "as")) {
        const ast::Alias* short_name = as->as<ast::Alias>();
        // as: must be a one-segment alias; `as: X.Y` is refused.
        if (!short_name || short_name->segments.size() != 1) {
            return cg.error(call.span, "as: must name a single alias");
        }
        alias_name = short_name->segments.front();
    }
    // The module must be known before anything is recorded; a later alias with the same short name
    // replaces the earlier target in the map.
    PEL_TRY(check_module_known(cg, target->segments, call.span));
    note_module_import(cg, resolve_module_path(cg.project, target->segments));
    cg.decls.aliases[alias_name] = target->segments;
    return ok();
}

Status ModuleReader::read_import(const Call& call) {
    const ast::Alias* target = call.args.empty() ? nullptr : call.args.front().as<ast::Alias>();
    if (!target) return cg.error(call.span, "import requires a module name");
    // The resolved path goes into a set, so a repeated import adds nothing there, while
    // imports_named keeps every import with its dotted name and span.
    std::string path = resolve_module_path(cg.project, target->segments);
    // A star import copies the module's names while this one loads.
    note_load_read(cg, path, LoadUse{LoadUse::Kind::StarImport, ast::join_dotted(target->segments), call.span});
    cg.decls.star_imports.insert(std::move(path));
    cg.decls.imports_named.emplace_back(ast::join_dotted(target->segments), call.span);
    return ok();
}

Status ModuleReader::read_spec(const Call& call) {
    // The spec must be a `::` call, kept whole until the next def takes it.
    if (call.args.empty() || !call.args.front().call_named("::")) return cg.error(call.span, std::string(kSpecUsage));
    // A second @spec before the same def is an error, not a replacement.
    if (pending.spec) return cg.error(call.span, "only one @spec may precede a definition (LDR-0017-R001)");
    pending.spec = call.args.front();
    return ok();
}

Status ModuleReader::read_type(const Call& call) {
    if (call.args.empty()) return cg.error(call.span, std::string(kTypeUsage));
    // The declaration is parsed first, then a pending @doc is discarded, so a doc written before a
    // @type never carries to the following def.
    PEL_ASSIGN(ParsedTypeDecl decl, parse_type_decl(cg.decls, call.args.front(), call.span.line, call.span.col));
    pending.doc.reset();
    // Pending @param or @spec entries stay pending after this error.
    if (!pending.params.empty() || pending.spec) {
        return cg.error(call.span, "@param/@spec do not apply to @type (LDR-0027-R001)");
    }
    // try_emplace leaves the first declaration in place, so a repeated name is reported, not
    // overwritten.
    auto [it, inserted] =
        cg.decls.local_types.try_emplace(decl.name, TypeDecl{std::move(decl.params), std::move(decl.body)});
    if (!inserted) return cg.error(call.span, "@type " + it->first + " is declared twice (LDR-0027-R001)");
    return ok();
}

Status ModuleReader::read_param(const Call& call) {
    // The name must be a variable and the text a plain string; an interpolated string is refused.
    if (call.args.size() < 2) return cg.error(call.span, std::string(kParamUsage));
    const ast::Var* var = call.args[0].as<ast::Var>();
    if (!var) return cg.error(call.span, "@param requires a parameter name (LDR-0018-R001)");
    std::optional<std::string> text = Term::as_plain_str(call.args[1]);
    if (!text) return cg.error(call.span, "@param text must be a plain string (LDR-0018-R001)");
    PEL_TRY(doc::english_channel(cg.decls.file, call.span.line, call.span.col, "@param", *text));
    // Names are compared as written; each new entry starts with one translation under the locale
    // "default".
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
    // The scan keeps the last match; read_param refuses duplicates, so there is at most one.
    for (doc::ParamDoc& candidate : pending.params) {
        if (candidate.name == var->name) entry = &candidate;
    }
    if (!entry) {
        return cg.error(call.span, "@param_trans " + var->name + " has no preceding @param (LDR-0018-R003)");
    }
    // Arguments after the name must be key: text pairs; a bare name adds nothing and succeeds. On
    // a bad pair, the pairs before it stay added.
    for (std::size_t i = 1; i < call.args.size(); ++i) {
        const ast::Pair* pair = call.args[i].as<ast::Pair>();
        if (!pair) return cg.error(call.span, std::string(kParamTransPairs));
        std::optional<std::string> text = Term::as_plain_str(*pair->value);
        if (!text) return cg.error(call.span, "@param_trans text must be a plain string (LDR-0018-R003)");
        std::string locale = pair->key;
        // Underscores in the locale key become hyphens, so `pt_BR:` is stored as pt-BR; a locale
        // given twice is stored twice.
        std::replace(locale.begin(), locale.end(), '_', '-');
        entry->texts.push_back(doc::Translation{std::move(locale), std::move(*text)});
    }
    return ok();
}

Status ModuleReader::read_allow(const Call& call) {
    // An empty @allow succeeds; targets go into a set, so repeats collapse.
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
    // Every constant name goes into the attributes set; the first declaration wins and a second is
    // an error.
    if (!cg.decls.attributes.insert(attr).second) {
        return cg.error(call.span, "module attribute @" + attr + " is declared twice (LDR-0004-R010)");
    }
    // Constants keep declaration order and their initializer as written.
    cg.decls.constants.push_back(ModuleConstant{std::move(attr), call.args.front(), call.span});
    return ok();
}

// Module names that differ only in how their accents are encoded (`Café` with
// é as one character or as e and a combining accent) are the same name.
bool same_module_name(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    // Equal vectors return at once; only segments that differ byte for byte are compared after
    // NFC, so a decomposed é equals a precomposed one.
    if (a == b) return true;
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i] && unicode::nfc(a[i]) != unicode::nfc(b[i])) return false;
    }
    return true;
}

}  // namespace

// The one `defmodule` of the file, its name checked against the expected one.
Result<const Call*> find_defmodule(Codegen& cg, const Term& tree) {
    // Only top-level items are scanned; on a second defmodule the error points at the first one's
    // span.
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
    // An empty expected name is filled from the written one; otherwise the two must match segment
    // by segment up to NFC.
    if (cg.decls.module.empty()) {
        cg.decls.module = name->segments;
    } else if (!same_module_name(cg.decls.module, name->segments)) {
        return cg.error(defmodule->span, "module name " + ast::join_dotted(name->segments) +
                                             " does not match its file path (expected " +
                                             ast::join_dotted(cg.decls.module) + ") (LDR-0001-R013)");
    }
    return defmodule;
}

// The body of the file's one `defmodule`.
Result<const Term*> module_body(Codegen& cg, const Term& tree) {
    PEL_ASSIGN(const Call* defmodule, find_defmodule(cg, tree));
    // The body is the do: keyword argument; check_sections then rejects sections other than do.
    const Term* body = Term::keyword_arg(defmodule->args, "do");
    if (!body) return cg.error(defmodule->span, "defmodule requires a do block");
    PEL_TRY(check_sections(cg, *defmodule, "defmodule", ast::kDoSection));
    // Every step after this walks the body recursively; a body too deep for the stack is refused here.
    if (std::optional<Span> at = ast::find_too_deep(*body, ast::max_tree_depth)) {
        return cg.error(*at, nested_too_deeply);
    }
    return body;
}

Status read_module_items(Codegen& cg, std::span<const Term> items, std::size_t& read) {
    // A fresh reader starts with nothing pending, so attributes still pending after the last item
    // are dropped.
    ModuleReader reader{cg, {}};
    // read is seen by the caller: on error it holds the index of the failing item, on success it
    // equals items.size().
    for (read = 0; read < items.size(); ++read) PEL_TRY(reader.read_item(items[read]));
    return ok();
}

Result<std::vector<StructField>> parse_defstruct(const Declarations& decls, const Call& call) {
    // Fields come from atoms, defaulting to nil, or key: value pairs, given bare or inside a list,
    // so `defstruct [:a, b: 1]` and `defstruct a: 1` both work; every field carries the
    // defstruct's span.
    std::vector<StructField> fields;
    auto read = [&](const Term& item) -> Status {
        if (const ast::Atom* atom = item.as<ast::Atom>()) {
            fields.push_back(StructField{atom->name, ast::Nil{}, call.span});
            return ok();
        }
        if (const ast::Pair* pair = item.as<ast::Pair>()) {
            fields.push_back(StructField{pair->key, *pair->value, call.span});
            return ok();
        }
        return decls.error(call.span,
                           "defstruct fields must be `name: default` pairs or atoms, found " + ast::debug(item));
    };
    // A list is flattened one level; a list nested inside it reaches read and is refused. Repeated
    // field names are not checked here.
    for (const Term& arg : call.args) {
        if (const ast::List* list = arg.as<ast::List>()) {
            for (const Term& item : list->items) PEL_TRY(read(item));
            continue;
        }
        PEL_TRY(read(arg));
    }
    if (fields.empty()) return decls.error(call.span, "defstruct requires at least one field");
    return fields;
}

Status collect_pyimport(Codegen& cg, const Call& call) {
    if (call.args.empty()) return cg.error(call.span, "pyimport requires a module name");
    std::optional<std::string> dotted = dotted_name(call.args.front());
    if (!dotted) return cg.error(call.span, "pyimport requires a module name like os.path");
    const Term* as = Term::keyword_arg(call.args, "as");
    if (!as) {
        // Without as:, the bound name is the first dotted segment: `pyimport os.path` binds os, as
        // a Python import does.
        std::string bound = dotted->substr(0, dotted->find('.'));
        // Both checks run before anything is recorded, so a refused import leaves no record.
        PEL_TRY(check_reserved_name(cg.decls, bound, "pyimport of " + *dotted, "binds", call.span,
                                    "import it under another name with as:"));
        PEL_TRY(check_module_attribute_name(cg.decls, bound, "pyimport of " + *dotted, "binds", call.span,
                                            "import it under another name with as:"));
        // try_emplace keeps the first span and description when the same import repeats, while the
        // import set collapses repeats.
        cg.record.py_imports.insert(*dotted);
        cg.decls.pyimport_lines.try_emplace(*dotted, call.span);
        cg.decls.pyimport_names.try_emplace(python_identity(std::move(bound)), "pyimport " + *dotted, call.span);
        return ok();
    }
    const ast::Var* alias = as->as<ast::Var>();
    if (!alias) return cg.error(call.span, "as: must name a plain identifier");
    // With as:, the alias must be a plain variable, and the record key gains " as " plus the
    // mapped name, so `pyimport a.b, as: c` is kept apart from a plain `pyimport a.b`.
    std::string bound = map_ident(alias->name);
    std::string what = "pyimport of " + *dotted + " as `" + alias->name + "`";
    PEL_TRY(check_reserved_name(cg.decls, bound, what, "binds", call.span, "choose another name after as:"));
    PEL_TRY(check_module_attribute_name(cg.decls, bound, what, "binds", call.span, "choose another name after as:"));
    cg.record.py_imports.insert(*dotted + " as " + bound);
    cg.decls.pyimport_lines.try_emplace(*dotted + " as " + bound, call.span);
    cg.decls.pyimport_names.try_emplace(python_identity(std::string(bound)),
                                        "pyimport " + *dotted + ", as: " + alias->name, call.span);
    return ok();
}

}  // namespace pel::codegen
