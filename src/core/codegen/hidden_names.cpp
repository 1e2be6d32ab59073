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
#include <algorithm>
#include <array>
#include <cctype>

#include "codegen/state.h"
#include "codegen/internal.h"
#include "unicode/unicode.h"

namespace pel::codegen {

namespace {

// The built-ins that each runtime helper reads.
constexpr std::array<NamedText, 4> kHelperBuiltins = {
    {{"match_error", "Exception"}, {"inspect", "print"}, {"inspect", "repr"}, {"elem", "IndexError"}}};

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

// The name that the import line of `entry`, of `py_imports`, binds, and the module it binds it to: the
// alias and the module of "numpy as np", the top package of "os.path".
std::pair<std::string_view, std::string_view> import_binding(std::string_view entry) {
    std::size_t as = entry.find(" as ");
    if (as != std::string_view::npos) return {entry.substr(as + 4), entry.substr(0, as)};
    std::string_view root = entry.substr(0, entry.find('.'));
    return {root, root};
}

}  // namespace

bool is_python_builtin(std::string_view name) {
    // Python 3.8 to 3.13, sorted; "copyright", "credits", "exit", "help", "license" and "quit" come from site.
    // clang-format off
    static constexpr std::array<std::string_view, 151> kBuiltins = {
        "ArithmeticError", "AssertionError", "AttributeError", "BaseException", "BaseExceptionGroup",
        "BlockingIOError", "BrokenPipeError", "BufferError", "BytesWarning", "ChildProcessError",
        "ConnectionAbortedError", "ConnectionError", "ConnectionRefusedError", "ConnectionResetError",
        "DeprecationWarning", "EOFError", "Ellipsis", "EncodingWarning", "EnvironmentError", "Exception",
        "ExceptionGroup", "False", "FileExistsError", "FileNotFoundError", "FloatingPointError", "FutureWarning",
        "GeneratorExit", "IOError", "ImportError", "ImportWarning", "IndentationError", "IndexError",
        "InterruptedError", "IsADirectoryError", "KeyError", "KeyboardInterrupt", "LookupError", "MemoryError",
        "ModuleNotFoundError", "NameError", "None", "NotADirectoryError", "NotImplemented", "NotImplementedError",
        "OSError", "OverflowError", "PendingDeprecationWarning", "PermissionError", "ProcessLookupError",
        "PythonFinalizationError", "RecursionError", "ReferenceError", "ResourceWarning", "RuntimeError",
        "RuntimeWarning", "StopAsyncIteration", "StopIteration", "SyntaxError", "SyntaxWarning", "SystemError",
        "SystemExit", "TabError", "TimeoutError", "True", "TypeError", "UnboundLocalError", "UnicodeDecodeError",
        "UnicodeEncodeError", "UnicodeError", "UnicodeTranslateError", "UnicodeWarning", "UserWarning",
        "ValueError", "Warning", "ZeroDivisionError", "_IncompleteInputError", "abs", "aiter", "all", "anext",
        "any", "ascii", "bin", "bool", "breakpoint", "bytearray", "bytes", "callable", "chr", "classmethod",
        "compile", "complex", "copyright", "credits", "delattr", "dict", "dir", "divmod", "enumerate", "eval",
        "exec", "exit", "filter", "float", "format", "frozenset", "getattr", "globals", "hasattr", "hash", "help",
        "hex", "id", "input", "int", "isinstance", "issubclass", "iter", "len", "license", "list", "locals", "map",
        "max", "memoryview", "min", "next", "object", "oct", "open", "ord", "pow", "print", "property", "quit",
        "range", "repr", "reversed", "round", "set", "setattr", "slice", "sorted", "staticmethod", "str", "sum",
        "super", "tuple", "type", "vars", "zip"};
    // clang-format on
    static_assert(std::is_sorted(kBuiltins.begin(), kBuiltins.end()));
    bool dunder = name.size() > 4 && name.starts_with("__") && name.ends_with("__");
    return dunder || std::binary_search(kBuiltins.begin(), kBuiltins.end(), name);
}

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
    for (const ImportedModule* imported : imported_exporters(cg, cg.project.exports.exporting_name(identity))) {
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

namespace {

// `from m import *` binds the public names of m, and of what m imported with it, above everything
// the module defines itself. Only the names that the module's code reads are looked up.
Status resolve_imported_names(Codegen& cg) {
    using Kind = GlobalRead::Kind;
    if (cg.decls.imports_named.empty()) return ok();
    for (const auto& [name, uses] : cg.record.global_reads) {
        // A name that the module's code reads as one of its own functions only is not asked about.
        if (!uses.contains(Kind::Builtin) && !uses.contains(Kind::Module) && !uses.contains(Kind::Imported)) continue;
        const ImportedModule* first_module = nullptr;
        const ExportedName* first = nullptr;
        for (const ImportedModule* imported : imported_exporters(cg, cg.project.exports.exporting_name(name))) {
            const ImportedModule& module = *imported;
            auto found = module.exports->names.find(name);
            for (const ExportedName& exported : found->second) {
                if (uses.contains(Kind::Builtin)) reach_builtin_aside(cg, name);
                if (uses.contains(Kind::Module) && !exported.is_module()) reach_module_aside(cg, name);
            }
            const GlobalRead::Use* call = uses.find(Kind::Imported);
            if (!call) continue;
            // Of two modules that bring in the name, the one imported last wins.
            if (!first_module) {
                first_module = &module;
                first = &found->second.front();
                continue;
            }
            const ExportedName& other = found->second.front();
            if (first->is_module() && other.is_module()) continue;
            return cg.error(call->at, describe_export(*first, *first_module->exports) + " and " +
                                                 describe_export(other, *module.exports) +
                                                 " come in under one Python name, " + name +
                                                 "; call the one meant with its module name");
        }
    }
    return ok();
}

// A `pyimport M, as: X` whose X an import line of the compiler's own binds too (for its `dataclasses`,
// `re` or `typing`, or a project module in the package X): X is the program's name, which raw Python
// reads as written, so the module's code reaches the compiler's X through a reserved import instead,
// and the alias's line comes after the others (`append_import_lines`).
void resolve_pyimport_aliases(Codegen& cg) {
    if (cg.decls.pyimport_lines.empty()) return;
    std::set<std::string_view> compiler_roots;
    for (const std::string& entry : cg.record.py_imports) {
        if (entry.find(" as ") == std::string::npos && !cg.decls.pyimport_lines.contains(entry)) {
            compiler_roots.insert(import_binding(entry).first);
        }
    }
    for (const std::string& path : cg.record.module_imports) {
        if (!cg.project.macro_only.contains(path)) compiler_roots.insert(import_binding(path).first);
    }
    for (const auto& [entry, at] : cg.decls.pyimport_lines) {
        if (entry.find(" as ") == std::string::npos) continue;
        auto [alias, module] = import_binding(entry);
        if (alias != module && compiler_roots.contains(alias)) reach_module_aside(cg, alias);
    }
}

bool read_by_helper(std::string_view builtin) {
    return std::any_of(kHelperBuiltins.begin(), kHelperBuiltins.end(),
                       [&](const NamedText& read) { return read.text == builtin; });
}

// Whether an `import` of the module brings in a name of this `python_identity`.
bool imports_bring_in(const Codegen& cg, const std::string& identity) {
    if (cg.decls.imports_named.empty()) return false;
    return !imported_exporters(cg, cg.project.exports.exporting_name(identity)).empty();
}

}  // namespace

std::set<std::string> import_bound_names(const Codegen& cg) {
    std::set<std::string> names;
    for (const std::string& entry : cg.record.py_imports) {
        std::size_t as = entry.find(" as ");
        names.insert(as == std::string::npos ? entry.substr(0, entry.find('.')) : entry.substr(as + 4));
    }
    for (const std::string& path : cg.record.module_imports) {
        if (!cg.project.macro_only.contains(path)) names.insert(path.substr(0, path.find('.')));
    }
    return names;
}

namespace {

// Two `pyimport` lines that bind one name to two modules: Python keeps the one imported last.
Status check_pyimport_lines(const Codegen& cg) {
    struct Binding {
        std::string_view module;
        std::string_view entry;
        Span at;
    };
    std::map<std::string, Binding> bound;  // by `python_identity`
    for (const auto& [entry, at] : cg.decls.pyimport_lines) {
        auto [name, module] = import_binding(entry);
        auto [it, inserted] = bound.try_emplace(python_identity(name), Binding{module, entry, at});
        if (inserted || it->second.module == module) continue;
        const Binding& other = it->second;
        bool later = std::pair(at.line, at.col) > std::pair(other.at.line, other.at.col);
        auto line = [](std::string_view imported) {
            auto [alias, module] = import_binding(imported);
            std::string text = "`pyimport " + std::string(imported.substr(0, imported.find(" as ")));
            if (imported.find(" as ") != std::string_view::npos) text += ", as: " + std::string(alias);
            return text + "`";
        };
        return cg.error(later ? at : other.at, line(later ? other.entry : entry) + " and " +
                                                   line(later ? entry : other.entry) + " both bind the Python name " +
                                                   it->first + " to different modules; choose another name after as:");
    }
    return ok();
}

}  // namespace

Status check_pyimport_names(const Codegen& cg, std::span<const ModuleName> names) {
    if (cg.decls.pyimport_names.empty()) return ok();
    PEL_TRY(check_pyimport_lines(cg));
    for (const ModuleName& name : names) {
        auto line = cg.decls.pyimport_names.find(python_identity(name.python));
        if (line == cg.decls.pyimport_names.end()) continue;
        return cg.error(name.span, name.source + " and `" + line->second.first + "` both take the Python name " +
                                       line->first + "; rename one of them");
    }
    if (cg.decls.imports_named.empty()) return ok();
    for (const auto& [identity, line] : cg.decls.pyimport_names) {
        for (const ImportedModule* imported : imported_exporters(cg, cg.project.exports.exporting_name(identity))) {
            for (const ExportedName& exported : imported->exports->names.find(identity)->second) {
                // A module that the imported module imports may well be the same one.
                if (exported.is_module()) continue;
                return cg.error(imported->import_at, "this import brings in " +
                                                         describe_export(exported, *imported->exports) +
                                                         " as the Python name " + identity + ", which `" + line.first +
                                                         "` binds; rename one of them, or alias the module instead "
                                                         "of importing it");
            }
        }
    }
    return ok();
}

std::string match_error_ref(Codegen& cg) {
    cg.record.helpers.insert("match_error");
    return std::string(cg.naming.match_error ? kRenamedMatchError : kMatchError);
}

Status resolve_module_names(Codegen& cg, std::span<const ModuleName> names) {
    using Kind = GlobalRead::Kind;
    // The built-ins that a runtime helper reads and that the module binds at its top level, for a name
    // of its own or by an import line.
    std::set<std::string> bound;
    for (const ModuleName& name : names) {
        std::string identity = python_identity(name.python);
        if (identity == kMatchError && cg.record.helpers.contains("match_error")) cg.naming.match_error = true;
        auto it = cg.record.global_reads.find(identity);
        if (read_by_helper(identity)) bound.insert(std::move(identity));
        if (it == cg.record.global_reads.end()) continue;
        const GlobalRead& uses = it->second;
        if (uses.contains(Kind::Builtin)) reach_builtin_aside(cg, it->first);
        if (uses.contains(Kind::Module)) reach_module_aside(cg, it->first);
        // An import comes first in the module text, so this name would replace the imported function.
        if (const GlobalRead::Use* imported = uses.find(Kind::Imported)) {
            return cg.error(name.span, name.source + " takes the Python name " + name.python +
                                           ", which this module's code needs for " + imported->what + "; rename it");
        }
    }
    PEL_TRY(resolve_imported_names(cg));
    resolve_pyimport_aliases(cg);
    // One import line binds a name for the whole module, a built-in's included.
    for (const std::string& name : import_bound_names(cg)) {
        std::string identity = python_identity(name);
        auto it = cg.record.global_reads.find(identity);
        if (it != cg.record.global_reads.end() && it->second.contains(Kind::Builtin)) reach_builtin_aside(cg, it->first);
        if (read_by_helper(identity)) bound.insert(std::move(identity));
    }
    // The runtime helpers read built-ins too, when they run.
    for (const NamedText& read : kHelperBuiltins) {
        if (!cg.record.helpers.contains(std::string(read.name))) continue;
        std::string builtin(read.text);
        if (bound.contains(builtin) || imports_bring_in(cg, builtin)) reach_builtin_aside(cg, builtin);
    }
    return ok();
}

}  // namespace pel::codegen
