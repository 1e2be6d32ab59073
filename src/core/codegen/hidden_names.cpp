// Names that generated code reads from outside the function it stands in:
// Python built-ins (`len`, and `list`, `tuple` and `repr` of patterns and
// no-match errors), the top package of every module it refers to, and the
// module's own functions. Python makes a name local to a whole function as
// soon as the function assigns it, so a variable of the same name would
// silently take the place of what the generated code meant.
#include <algorithm>
#include <array>
#include <cctype>

#include "codegen/state.h"
#include "codegen/internal.h"
#include "unicode/unicode.h"

namespace pel::codegen {

namespace {

// Annotation texts are ASCII apart from the names that they spell with `map_ident`, which are
// identifiers too: any byte that is not ASCII belongs to a name.
// The module-level names that each runtime helper defines.
constexpr std::array<NamedText, 7> kHelperNames = {{{"truthy", "_pel_truthy"},
                                                    {"and", "_pel_and"},
                                                    {"or", "_pel_or"},
                                                    {"intdiv", "_pel_div"},
                                                    {"intdiv", "_pel_rem"},
                                                    {"match_error", "PelMatchError"},
                                                    {"inspect", "_pel_inspect"}}};

bool is_name_char(char c) {
    unsigned char byte = static_cast<unsigned char>(c);
    return byte >= 0x80 || std::isalnum(byte) || c == '_';
}

GlobalRead& global_read(Codegen& cg, std::string_view name) {
    // An ASCII name, the usual one, is its own identity: found without making a string.
    if (!unicode::is_ascii(name)) return cg.global_reads[python_identity(name)];
    auto it = cg.global_reads.find(name);
    if (it != cg.global_reads.end()) return it->second;
    return cg.global_reads.emplace(std::string(name), GlobalRead{}).first->second;
}

// `describe` says what the read is for messages; most reads repeat one, which needs no text.
template <class Describe>
void read_as(Codegen& cg, std::string_view name, GlobalRead::Kind kind, Describe describe) {
    global_read(cg, name).add(kind, [&] { return GlobalRead::Use{describe(), Span{}}; });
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

void read_builtin(Codegen& cg, std::string_view name) {
    read_as(cg, name, GlobalRead::Kind::Builtin,
            [&] { return "the Python built-in " + std::string(name) + " that its code calls"; });
}

void read_raw_builtin(Codegen& cg, std::string_view name) {
    read_as(cg, name, GlobalRead::Kind::RawBuiltin,
            [&] { return "the Python built-in " + std::string(name) + " that its $python text calls"; });
}

void read_module(Codegen& cg, std::string_view path) {
    std::string_view top = path.substr(0, path.find('.'));
    read_as(cg, top, GlobalRead::Kind::Module,
            [&] { return "the Python module " + std::string(top) + " that its code uses"; });
}

void read_function(Codegen& cg, std::string_view python_name, std::string_view name, std::size_t arity) {
    read_as(cg, python_name, GlobalRead::Kind::Function, [&] {
        return "the function " + std::string(name) + "/" + std::to_string(arity) + " that its code calls";
    });
}

void read_imported_function(Codegen& cg, std::string_view python_name, const FnKey& fn, std::string_view module,
                            Span at) {
    global_read(cg, python_name).add(GlobalRead::Kind::Imported, [&] {
        return GlobalRead::Use{"the function " + fn.first + "/" + std::to_string(fn.second) + " of " +
                                   std::string(module) + " that its code calls",
                               at};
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

void read_annotation(Codegen& cg, std::string_view hint) {
    static constexpr std::array<std::string_view, 8> kTypeBuiltins = {"object", "str",  "int",   "float",
                                                                      "bool",   "list", "tuple", "dict"};
    std::size_t pos = 0;
    while (pos < hint.size()) {
        if (!is_name_char(hint[pos])) {
            ++pos;
            continue;
        }
        std::size_t end = pos;
        while (end < hint.size() && is_name_char(hint[end])) ++end;
        std::string_view name = hint.substr(pos, end - pos);
        bool member = pos > 0 && hint[pos - 1] == '.';
        bool qualified = end < hint.size() && hint[end] == '.';
        pos = end;
        if (member) continue;
        if (qualified) {
            read_module(cg, name);
        } else if (std::find(kTypeBuiltins.begin(), kTypeBuiltins.end(), name) != kTypeBuiltins.end()) {
            read_builtin(cg, name);
        }
    }
}

std::string variable_name(const Codegen& cg, std::string hygienic) {
    if (cg.naming.variables.empty()) return hygienic;
    auto owner = cg.naming.variables.find(cg.naming_owner);
    if (owner == cg.naming.variables.end() || !owner->second.contains(hygienic)) return hygienic;
    hygienic.insert(0, kRenamedVariablePrefix);
    return hygienic;
}

std::string variable_name(const Codegen& cg, const ast::Var& var) {
    return variable_name(cg, hygienic_name(var.name, var.mark));
}

void rename_variable(Codegen& cg, std::string_view owner, const std::string& hygienic) {
    auto names = cg.naming.variables.find(owner);
    if (names == cg.naming.variables.end()) names = cg.naming.variables.emplace(owner, std::set<std::string>{}).first;
    if (names->second.insert(hygienic).second) cg.naming_grew = true;
}

void rename_hiding_locals(Codegen& cg, const GlobalReads& reads, const std::set<std::string>& locals) {
    for (const std::string& name : locals) {
        auto it = reads.find(python_identity(name));
        if (it != reads.end() && it->second.first()) rename_variable(cg, cg.naming_owner, name);
    }
}

namespace {

// `from m import *` binds the public names of m, and of what m imported with it, above everything
// the module defines itself. Only the names that the module's code reads are looked up.
Status check_imported_names(const Codegen& cg) {
    using Kind = GlobalRead::Kind;
    if (cg.imports_named.empty() || !cg.project_exports) return ok();
    for (const auto& [name, uses] : cg.global_reads) {
        // A name that the module's code reads as one of its own functions only is not asked about.
        if (!uses.contains(Kind::Builtin) && !uses.contains(Kind::Module) && !uses.contains(Kind::Imported)) continue;
        const ImportedModule* first_module = nullptr;
        const ExportedName* first = nullptr;
        for (const ImportedModule* imported : imported_exporters(cg, cg.project_exports->exporting_name(name))) {
            const ImportedModule& module = *imported;
            auto found = module.exports->names.find(name);
            for (const ExportedName& exported : found->second) {
                std::string_view needed = uses.contains(Kind::Builtin) ? "the Python built-in"
                                          : uses.contains(Kind::Module) && !exported.is_module()
                                              ? "an imported Python module"
                                              : "";
                if (!needed.empty()) {
                    return cg.error(module.import_at,
                                    "this import brings in " + describe_export(exported, *module.exports) +
                                        " as the Python name " + name +
                                        ", which this module's code needs for " + std::string(needed) +
                                        "; rename it, or alias the module instead of importing it");
                }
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

}  // namespace

std::set<std::string> import_bound_names(const Codegen& cg) {
    std::set<std::string> names;
    for (const std::string& entry : cg.py_imports) {
        std::size_t as = entry.find(" as ");
        names.insert(as == std::string::npos ? entry.substr(0, entry.find('.')) : entry.substr(as + 4));
    }
    for (const std::string& path : cg.module_imports) {
        if (!cg.macro_only_modules.contains(path)) names.insert(path.substr(0, path.find('.')));
    }
    return names;
}

Status check_module_names_hidden(const Codegen& cg, std::span<const ModuleName> names) {
    using Kind = GlobalRead::Kind;
    std::set<std::string_view> helper_names;
    for (const NamedText& helper : kHelperNames) {
        if (cg.helpers.contains(std::string(helper.name))) helper_names.insert(helper.text);
    }
    for (const ModuleName& name : names) {
        std::string identity = python_identity(name.python);
        std::string_view needed;
        if (auto it = cg.global_reads.find(identity); it != cg.global_reads.end()) {
            const GlobalRead& uses = it->second;
            needed = uses.contains(Kind::Builtin)  ? "the Python built-in"
                     : uses.contains(Kind::Module) ? "an imported Python module"
                                                   : "";
            // An import comes first in the module text, so this name would replace it.
            if (const GlobalRead::Use* imported = uses.find(Kind::Imported); needed.empty() && imported) {
                std::string_view what = imported->what;
                needed = what.substr(0, what.find(" that its code calls"));
            }
        }
        if (needed.empty() && helper_names.contains(identity)) needed = "a runtime helper";
        if (needed.empty()) continue;
        return cg.error(name.span, name.source + " takes the Python name " + name.python +
                                       ", which this module's code needs for " + std::string(needed) + "; rename " +
                                       (name.struct_class ? "the module" : "it"));
    }
    PEL_TRY(check_imported_names(cg));
    // One import line binds a name for the whole module, a built-in's included.
    for (const std::string& bound : import_bound_names(cg)) {
        auto it = cg.global_reads.find(python_identity(bound));
        if (it == cg.global_reads.end()) continue;
        const GlobalRead::Use* builtin = it->second.find(Kind::Builtin);
        if (!builtin) continue;
        return cg.error(builtin->at, "this code needs the Python built-in " + it->first +
                                                ", which the import of the module " + bound +
                                                " hides; rename that module");
    }
    return ok();
}

}  // namespace pel::codegen
