// The Python code generator: turns one macro-expanded module into the text of
// one Python module.
//
// The build layer fills one `ProjectTables` for the whole project and calls
// `compile_module` for each module (and `read_exports` for a module that
// others import). The state of one module's compilation and its emitters are
// the folder's own (state.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ast/ast.h"
#include "diag/diag.h"

namespace pel::codegen {

// ---- what the build layer and the code generator share ----

struct TypeDecl {
    std::vector<std::string> params;
    ast::Term body;
};

using FnKey = std::pair<std::string, std::uint64_t>;

// A read-only table about the whole project: built once by the build layer and
// shared by the code generators of all its modules instead of copied into each.
template <class T>
class SharedTable {
public:
    SharedTable() : table_(std::make_shared<const T>()) {}
    SharedTable(T table) : table_(std::make_shared<const T>(std::move(table))) {}

    const T& operator*() const { return *table_; }
    const T* operator->() const { return table_.get(); }

private:
    std::shared_ptr<const T> table_;
};

using TypeTable = std::map<std::pair<std::string, std::string>, TypeDecl>;

// A place where a module's Python needs another module while it loads, not only once one of its
// functions runs.
struct LoadUse {
    enum class Kind : std::uint8_t { Annotation, StarImport, Constant, StructDefault, Decorator };
    Kind kind;
    std::string owner;  // as messages name it: the imported module, the constant, the field, the function
    Span span;
};


// A module that the Python reads while it loads, with the first place that does.
struct LoadRead {
    std::string path;  // Python module path
    LoadUse use;
};

// A name that a module binds at its top level and `from {module} import *` passes on. Only a refused
// import names it in a message (`describe_export`), so no text is kept for it.
struct ExportedName {
    enum class Kind : std::uint8_t { Function, Attribute, StructClass, Module };
    Kind kind;
    std::string name;         // as written: the function, the attribute, the class, the module
    std::uint64_t arity = 0;  // of a function

    // A module that an import line binds: the same module wherever it is bound.
    bool is_module() const { return kind == Kind::Module; }
};

// The names that a module's raw Python (`$python` text) mentions, which it may bind, and whether it may
// bind names that no reading of it tells (through `globals`, `exec` and the like).
struct RawNames {
    std::set<std::string> names;  // by `python_identity`
    bool binds_anything = false;

    bool may_bind(const std::string& identity) const { return binds_anything || names.contains(identity); }
};

// How a function's Python takes keyword arguments. A single clause of plain parameters is a plain
// `def` that takes each parameter by its Python name, the first `required` of them without a
// default; any other definition matches its argument tuple (`*_pel_args`) and takes none.
struct KeywordParams {
    bool by_position = false;
    std::vector<std::string> names;  // Python names, in order
    std::size_t required = 0;
};

// The arguments of a call with trailing keyword pairs: how many come before them, and their keys as
// written.
struct KeywordArgs {
    std::size_t positional = 0;
    std::vector<std::string> keys;
};

// What `from {module} import *` brings into a module that imports a project or installed module: the
// names that the module binds at its top level without a leading "_". The build layer reads them from
// each imported module once it is expanded (`Codegen::read_exports`), an installed one's from its
// shipped source.
struct ModuleExports {
    std::string owner;                                       // the module's dotted name
    std::set<FnKey> functions;                               // the public functions, every arity
    std::map<std::string, std::vector<ExportedName>> names;  // every name, by `python_identity`
    std::vector<std::string> imports;                        // dotted names of the modules it imports
    // What a reference from another module is judged by (`check_remote_refs`): the public functions
    // that a decorator may replace by a function of other arities, the names of the private functions,
    // and the fields of its struct, if it declares one.
    std::set<std::string> decorated;
    std::set<std::string> private_functions;
    std::optional<std::vector<std::string>> struct_fields;
    // How the public functions without a decorator that compile to a plain `def` take keyword
    // arguments, by name; the others take none (`exported_keyword_params`).
    std::map<std::string, KeywordParams> keyword_params;
    RawNames raw;
    // Whether the whole body was read: what a body cut short by an error exports is not all it would.
    bool complete = false;
};
// An exported name of the module as messages name it: "the function total/1 of Util".
std::string describe_export(const ExportedName& name, const ModuleExports& exports);
// One module's exports, under its dotted name.
using ExportEntry = std::pair<const std::string, ModuleExports>;

// What the modules that are imported export, with the modules that export each name, so that a
// module's code asks about the few modules that bring in a name it reads instead of every module it
// imports (a chain of imports brings in every module before it).
class ExportTable {
public:
    // Adds the exports of a module; a module's exports are read once, and a second reading is ignored.
    void add(std::string module, ModuleExports exports);
    const ExportEntry* find(std::string_view module) const;
    // The modules that export the name (by `python_identity`) or the public function, in the order added.
    std::span<const ExportEntry* const> exporting_name(const std::string& name) const;
    std::span<const ExportEntry* const> exporting_function(const FnKey& fn) const;
    // The fields of the `defstruct` that an installed module's shipped source writes, for a module
    // whose whole exports could not be read: what its struct's references are judged by then.
    void add_shipped_struct(std::string module, std::vector<std::string> fields);
    const std::vector<std::string>* shipped_struct(std::string_view module) const;

private:
    std::map<std::string, ModuleExports, std::less<>> modules_;
    std::map<std::string, std::vector<std::string>, std::less<>> shipped_structs_;
    std::unordered_map<std::string, std::vector<const ExportEntry*>> by_name_;
    std::map<FnKey, std::vector<const ExportEntry*>> by_function_;
};

// ---- generating a module ----

// Everything a module's code generation needs to know about the whole project. The build layer fills
// it once and keeps it past every module's generation.
struct ProjectTables {
    SharedTable<std::set<std::string>> modules;
    SharedTable<TypeTable> types;
    SharedTable<std::map<std::string, std::string>> installed_modules;
    std::optional<std::string> package_prefix;
    // Python paths of the modules that define only macros and so have no file to import: no file is
    // written for them, so `import` and `alias` of one bring in its macros but emit no Python import.
    std::set<std::string> macro_only;
    // What the imported project modules export, each added once it is expanded (`read_exports`).
    ExportTable exports;
};

// A reference of a module's code to another project module that can only be judged once that module's
// exports are known: a call of one of its functions, or a struct literal, update or pattern of its
// struct, which may also be an installed module's.
struct RemoteRef {
    // A function is called (`M.f(x)`), captured (`&M.f/1`) or named bare (`M.f`); the last two take it
    // at whatever arity it is defined.
    enum class Kind : std::uint8_t { Call, Capture, Name, StructLiteral, StructUpdate, StructPattern };
    Kind kind = Kind::Call;
    std::string module;   // the module referred to, dotted
    std::string written;  // a reference as messages quote it: "Stats.total/2", "Stats.total"
    std::string name;     // the function referred to
    std::uint64_t arity = 0;
    std::vector<std::string> fields;      // the fields written in a struct literal, update or pattern
    std::optional<KeywordArgs> keywords;  // of a call with trailing keyword pairs
    bool loading = false;             // runs as the module loads
    std::string owner;                // as messages name what runs it: "this code", "module attribute @limit"
    Span span;
};

// One module's Python and what the build layer needs to know of it.
struct ModulePython {
    // Empty with `macro_only` set when the module has no runtime output.
    std::string code;
    bool macro_only = false;
    // The module ends with the `__main__` tail that calls main/0 when it runs as a program.
    bool main_tail = false;
    std::vector<Diagnostic> warnings;
    // The Python modules that its import lines import.
    std::set<std::string> imports;
    // Those among them that only its `pel>` examples need.
    std::set<std::string> example_imports;
    // The modules that the Python reads while it loads, other than in annotations, each with its first
    // use, in the order found; and the modules that only annotations read there.
    std::vector<LoadRead> load_reads;
    std::set<std::string> annotation_reads;
    // What the module exports, when `CompileOptions::gather_exports` asks for it.
    std::optional<ModuleExports> exports;
    // Its references to other project modules, in the order its code makes them.
    std::vector<RemoteRef> remote_refs;
};

struct CompileOptions {
    // Leaves annotations unevaluated ("from __future__ import annotations"), so that they do not need
    // the modules they name loaded (for modules on an import cycle).
    bool lazy_annotations = false;
    // Gathers what the module exports as it is compiled, without a pass of its own.
    bool gather_exports = false;
    // Another module imports it: what it exports is then what `read_exports` gives, read off the body
    // as it is read, which its importers compile with. Otherwise it is read off what the module's code
    // turned out to import, once emitted, for the judging of references to it.
    bool imported = false;
    // Imports the modules that only its `pel>` examples need at the end of the module, after its own
    // names exist, and leaves them out of `ModulePython::imports`.
    bool defer_example_imports = false;
};

// The Python of the expanded module `tree` of `file`, whose module name has the given segments.
Result<ModulePython> compile_module(const std::string& file, const std::vector<std::string>& module,
                                    const ProjectTables& project, const ast::Term& tree, CompileOptions options = {});
// What the expanded module exports to a module that imports it, as far as its body reads without an
// error (its own compilation reports that error).
ModuleExports read_exports(const std::string& file, const std::vector<std::string>& module,
                           const ProjectTables& project, const ast::Term& tree);

// The first of `refs`, references of the module of `file`, that can only fail, given what the modules
// they refer to export; a module whose exports are unknown or incomplete is not judged.
Status check_remote_refs(const std::string& file, std::span<const RemoteRef> refs, const ExportTable& exports);

// ---- tree queries (the documentation lookup marks recursion with them) ----

// Whether the term calls `name` with an arity in `arities` anywhere.
bool calls_self(const ast::Term& term, std::string_view name, const std::set<std::uint64_t>& arities);
// Whether the last statement of the term ends in such a call (through blocks, if/unless, with and its else
// clauses, case/cond) or `recur`.
bool term_has_tail_self(const ast::Term& term, std::string_view name, const std::set<std::uint64_t>& arities);


}  // namespace pel::codegen
