// The export table that the build layer fills with what each imported project
// or installed module exports.
#include "codegen/exports.h"

#include <algorithm>

namespace pel::codegen {

// Each kind gets its own phrase; `Module` falls through to the last line, where `name.name` is the
// imported module and `owner` the module that imports it, as in "the module Util that Stats
// imports".
std::string describe_export(const ExportedName& name, const ModuleExports& exports) {
    const std::string& owner = exports.owner;
    switch (name.kind) {
    case ExportedName::Kind::Function:
        return "the function " + name.name + "/" + std::to_string(name.arity) + " of " + owner;
    case ExportedName::Kind::Attribute: return "the module attribute @" + name.name + " of " + owner;
    case ExportedName::Kind::StructClass: return "the struct class " + name.name + " of " + owner;
    case ExportedName::Kind::Module: break;
    }
    return "the module " + name.name + " that " + owner + " imports";
}

void ExportTable::add(std::string module, ModuleExports exports) {
    // `try_emplace` keeps the first reading of a module, and returning early keeps a second
    // reading from adding duplicate pointers to the indexes.
    auto [entry, added] = modules_.try_emplace(std::move(module), std::move(exports));
    if (!added) return;
    // The pointer goes into the map's own node, which stays at one address while later modules are
    // inserted, so the indexes can hold it.
    const ExportEntry* exporter = &*entry;
    for (const auto& [name, exported] : entry->second.names) by_name_[name].push_back(exporter);
    for (const FnKey& fn : entry->second.functions) by_function_[fn].push_back(exporter);
}

const ExportEntry* ExportTable::find(std::string_view module) const {
    auto found = modules_.find(module);
    return found == modules_.end() ? nullptr : &*found;
}

void ExportTable::add_shipped_struct(std::string module, std::vector<std::string> fields) {
    // As with `add`, the first fields recorded for a module are kept.
    shipped_structs_.try_emplace(std::move(module), std::move(fields));
}

const std::vector<std::string>* ExportTable::shipped_struct(std::string_view module) const {
    auto found = shipped_structs_.find(module);
    return found == shipped_structs_.end() ? nullptr : &found->second;
}

// A name that no module exports gives an empty span. The span views the table's own vector, so a
// later `add` that exports the same name may move it.
std::span<const ExportEntry* const> ExportTable::exporting_name(const std::string& name) const {
    auto found = by_name_.find(name);
    if (found == by_name_.end()) return {};
    return found->second;
}

std::span<const ExportEntry* const> ExportTable::exporting_function(const FnKey& fn) const {
    auto found = by_function_.find(fn);
    if (found == by_function_.end()) return {};
    return found->second;
}

}  // namespace pel::codegen
