// What `import` of a module brings into the module that imports it, and the
// references of one module to another that only the other's exports can judge.
//
// The build layer reads each imported module's exports (`read_exports`,
// codegen.h) into one `ExportTable` for the whole project; a module's code
// generator looks up what its imports bring in there, and the build layer
// judges the module's `RemoteRef`s against it once their modules are read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "diag/diag.h"

namespace pel::codegen {

// A function of a module: its name as written and an arity.
using FnKey = std::pair<std::string, std::uint64_t>;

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
    bool loading = false;                 // runs as the module loads
    std::string owner;                    // as messages name what runs it: "this code", "module attribute @limit"
    Span span;
};

// The first of `refs`, references of the module of `file`, that can only fail, given what the modules
// they refer to export; a module whose exports are unknown or incomplete is not judged.
Status check_remote_refs(const std::string& file, std::span<const RemoteRef> refs, const ExportTable& exports);

}  // namespace pel::codegen
