// Names that generated code reads from outside the function it stands in:
// Python built-ins (`len`, and `list`, `tuple` and `repr` of patterns and
// no-match errors), the top package of every module it refers to, and the
// module's own functions. Python makes a name local to a whole function as
// soon as the function assigns it, so a variable of the same name would
// silently take the place of what the generated code meant; so would a name
// that the module binds at its top level. Where a name of the program would
// take such a name, the naming plan keeps the two apart: the variable takes a
// Python name of its own, or the module's code reaches the built-in, module or
// helper another way. Only names of the program's own are ever refused.
#include "codegen/emit/python_names.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "codegen/state.h"
#include "unicode/unicode.h"

namespace pel::codegen {

namespace {

// Annotation texts are ASCII apart from the names that they spell with `map_ident`, which are
// identifiers too: any byte that is not ASCII belongs to a name.
bool is_name_char(char c) {
    unsigned char byte = static_cast<unsigned char>(c);
    return byte >= 0x80 || std::isalnum(byte) || c == '_';
}

GlobalRead& global_read(Codegen& cg, std::string_view name) {
    // An ASCII name, the usual one, is its own identity: found without making a string.
    if (!unicode::is_ascii(name)) return cg.record.global_reads[python_identity(name)];
    auto it = cg.record.global_reads.lower_bound(name);
    if (it != cg.record.global_reads.end() && it->first == name) return it->second;
    return cg.record.global_reads.try_emplace(it, std::string(name))->second;
}

void read_as(Codegen& cg, std::string_view name, GlobalRead::Kind kind) {
    global_read(cg, name).add(kind, [] { return GlobalRead::Use{}; });
}

void read_builtin(Codegen& cg, std::string_view name) { read_as(cg, name, GlobalRead::Kind::Builtin); }

}  // namespace

std::string builtin_ref(Codegen& cg, std::string_view name) {
    if (!cg.naming.builtins.contains(name)) {
        read_builtin(cg, name);
        return std::string(name);
    }
    cg.record.py_imports.insert(std::string(kBuiltinsImport));
    std::string text(kBuiltinsAlias);
    text += '.';
    text += name;
    return text;
}

void read_raw(Codegen& cg, std::string_view name) { read_as(cg, name, GlobalRead::Kind::Raw); }

bool names_module_function(const Codegen& cg, const std::string& identity) {
    if (!cg.decls.function_identities) {
        auto& identities = cg.decls.function_identities.emplace();
        for (const FnKey& fn : cg.decls.functions) {
            std::string python = map_ident(fn.first);
            if (cg.decls.private_fns.contains(fn)) python.insert(python.begin(), '_');
            identities.insert(python_identity(std::move(python)));
        }
    }
    if (cg.decls.function_identities->contains(identity)) return true;
    if (cg.decls.imports_named.empty()) return false;
    for (const ImportedModule* imported :
         imported_exporters(cg.decls, cg.project.exports, cg.project.exports.exporting_name(identity))) {
        for (const ExportedName& exported : imported->exports->names.find(identity)->second) {
            if (exported.kind == ExportedName::Kind::Function) return true;
        }
    }
    return false;
}

void read_module(Codegen& cg, std::string_view path) {
    read_as(cg, path.substr(0, path.find('.')), GlobalRead::Kind::Module);
}

void reach_builtin_aside(Codegen& cg, std::string_view name) { cg.naming.builtins.emplace(name); }

void reach_module_aside(Codegen& cg, std::string_view root) { cg.naming.module_roots.emplace(root); }

std::string module_ref(Codegen& cg, std::string_view path) {
    std::string_view top = path.substr(0, path.find('.'));
    if (!cg.naming.module_roots.contains(top)) {
        read_module(cg, path);
        return std::string(path);
    }
    // The module's own import line still loads the module and its packages; this one only names it.
    std::string alias = std::string(kModuleRootPrefix) + std::string(top);
    cg.record.py_imports.insert(std::string(top) + " as " + alias);
    alias += path.substr(top.size());
    return alias;
}

void read_function(Codegen& cg, std::string_view python_name) { read_as(cg, python_name, GlobalRead::Kind::Function); }

void read_imported_function(Codegen& cg, std::string_view python_name, const FnKey& fn, std::string_view module,
                            Span at) {
    global_read(cg, python_name).add(GlobalRead::Kind::Imported, [&] {
        return GlobalRead::Use{
            "the function " + fn.first + "/" + std::to_string(fn.second) + " of " + std::string(module), at};
    });
}

void merge_reads(GlobalReads& into, GlobalReads reads, Span at) {
    for (auto& [name, read] : reads) {
        GlobalRead& merged = into[name];
        for (std::size_t kind = 0; kind < read.uses.size(); ++kind) {
            std::optional<GlobalRead::Use>& use = read.uses[kind];
            if (!use) continue;
            if (use->at.line == 0) use->at = at;
            if (!merged.uses[kind]) merged.uses[kind] = std::move(use);
        }
    }
}

std::string annotation_ref(Codegen& cg, std::string hint) {
    static constexpr std::array<std::string_view, 8> kTypeBuiltins = {"object", "str",  "int",   "float",
                                                                      "bool",   "list", "tuple", "dict"};
    // Rebuilt only when a name in it is reached another way, which few modules ask for.
    std::string out;
    std::size_t copied = 0;
    std::size_t pos = 0;
    while (pos < hint.size()) {
        if (!is_name_char(hint[pos])) {
            ++pos;
            continue;
        }
        std::size_t end = pos;
        while (end < hint.size() && is_name_char(hint[end])) ++end;
        std::string_view name = std::string_view(hint).substr(pos, end - pos);
        bool member = pos > 0 && hint[pos - 1] == '.';
        bool qualified = end < hint.size() && hint[end] == '.';
        std::size_t start = pos;
        pos = end;
        if (member) continue;
        std::string text;
        if (qualified) {
            text = module_ref(cg, name);
        } else if (std::find(kTypeBuiltins.begin(), kTypeBuiltins.end(), name) != kTypeBuiltins.end()) {
            text = builtin_ref(cg, name);
        }
        if (text.empty() || text == name) continue;
        out.append(hint, copied, start - copied);
        out += text;
        copied = end;
    }
    if (copied == 0) return hint;
    out.append(hint, copied);
    return out;
}

void name_variable(const Codegen& cg, std::string& hygienic) {
    if (cg.naming.variables.empty()) return;
    auto owner = cg.naming.variables.find(cg.scratch.naming_owner);
    if (owner == cg.naming.variables.end() || !owner->second.contains(hygienic)) return;
    hygienic.insert(0, kRenamedVariablePrefix);
}

std::string variable_name(const Codegen& cg, std::string hygienic) {
    name_variable(cg, hygienic);
    return hygienic;
}

std::string variable_name(const Codegen& cg, const ast::Var& var) {
    std::string name = hygienic_name(var.name, var.mark);
    name_variable(cg, name);
    return name;
}

void rename_variable(Codegen& cg, std::string_view owner, const std::string& hygienic) {
    cg.naming.rename_variable(owner, hygienic);
}

void rename_hiding_locals(Codegen& cg, const GlobalReads& reads, const std::set<std::string>& locals) {
    for (const std::string& name : locals) {
        auto it = unicode::is_ascii(name) ? reads.find(name) : reads.find(python_identity(name));
        if (it != reads.end() && it->second.first()) rename_variable(cg, cg.scratch.naming_owner, name);
    }
}

namespace {}  // namespace

namespace {}  // namespace

std::string match_error_ref(Codegen& cg) {
    cg.record.helpers.insert("match_error");
    return std::string(cg.naming.match_error ? kRenamedMatchError : kMatchError);
}

}  // namespace pel::codegen
