/*
 * Reads installed modules for their macros, types and struct fields, following what each one
 * names. InstalledModules keeps the modules read, by name, and a pending queue: add queues each
 * file's names, read_named reads one required module, and read_maybe_named drains the queue
 * quietly. installed_macros builds one registry from a package scan and merges the macro tables.
 */
#include "project/macro_modules.h"

#include <set>

#include "project/expand_macros.h"

namespace pel::project {

// Keeps the first occurrence of each name in order: {"A", "B", "A"} gives {"A", "B"}. The set
// holds views into `deps`, which outlives it.
std::vector<std::string> distinct_names(const std::vector<std::string>& deps) {
    std::vector<std::string> names;
    std::set<std::string_view> seen;
    for (const std::string& dep : deps) {
        if (seen.insert(dep).second) names.push_back(dep);
    }
    return names;
}

void InstalledModules::add(const std::string& name, std::string path, ReadFile file) {
    // Queued before `file.deps` is moved below; read_maybe_named reads these later.
    pending_.insert(pending_.end(), file.deps.begin(), file.deps.end());
    pending_.insert(pending_.end(), file.maybe_named.begin(), file.maybe_named.end());
    InstalledModule module;
    module.path = std::move(path);
    module.tree = std::move(file.packed);
    module.types = type_decls(file.tree, name);
    module.struct_fields = written_struct_fields(file.tree);
    module.macros = std::move(file.macros);
    module.owned = std::move(file.owned_macros);
    module.deps = std::move(file.deps);
    // A name read again replaces its earlier entry.
    modules_.insert_or_assign(name, std::move(module));
}

std::optional<std::string> InstalledModules::environment(const Config* config) {
    if (!config) return std::nullopt;
    return display(config->root / ".venv");
}

Diagnostic InstalledModules::not_found(const std::string& name, const std::string& file, Span at,
                                       const Config* config) {
    return Diagnostic(file, at.line, at.col, expander::unknown_module_message(name, environment(config)));
}

Status InstalledModules::read_named(const std::string& name, const std::string& file, const Config* config) {
    // Project modules and modules already read return here, before a missing configuration could
    // make them an error.
    if (knows(name)) return ok();
    if (!config || !packages_) return not_found(name, file, Span{}, config);
    std::optional<fs::path> source = packages_->find_source(name);
    if (!source) return not_found(name, file, Span{}, config);
    std::string path = display(*source);
    PEL_ASSIGN(ReadFile read, read_file(path, *source, name));
    add(name, std::move(path), std::move(read));
    return ok();
}

void InstalledModules::read_maybe_named(std::vector<std::string> names) {
    pending_.insert(pending_.end(), names.begin(), names.end());
    // Without packages nothing can be found, so the queue is dropped.
    if (!packages_) {
        pending_.clear();
        return;
    }
    std::set<std::string> tried;
    while (!pending_.empty()) {
        std::string name = std::move(pending_.back());
        pending_.pop_back();
        // `tried` keeps a name that could not be found or read from being looked up again; `add`
        // may push more names while the loop runs, so the queue is followed to its end.
        if (knows(name) || !tried.insert(name).second) continue;
        std::optional<fs::path> source = packages_->find_source(name);
        if (!source) continue;
        std::string path = display(*source);
        Result<ReadFile> read = read_file(path, *source, name);
        if (read.ok()) add(name, std::move(path), std::move(*read));
    }
}

expander::MacroTable installed_macros(const Config& config, const std::vector<std::string>& named,
                                      const std::set<std::string>& project) {
    std::unordered_map<std::string, std::size_t> project_index;
    // Only the keys matter, since `knows` only asks whether a name is present.
    for (const std::string& name : project) project_index.emplace(name, 0);
    InstalledPackages packages = InstalledPackages::scan(config.root);
    InstalledModules installed(&packages, project_index);
    installed.read_maybe_named(named);
    expander::MacroTable macros;
    auto add = [&](const InstalledModule& module) {
        for (const auto& [key, def] : module.macros) macros.try_emplace(key, def);
    };
    // try_emplace keeps the first definition of a key, so directly named modules win, in the order
    // first named, and the rest, in name order, only fill keys still missing: with named {"B"},
    // B's `k` wins over A's.
    for (const std::string& name : distinct_names(named)) {
        auto found = installed.modules().find(name);
        if (found != installed.modules().end()) add(found->second);
    }
    for (const auto& [name, module] : installed.modules()) add(module);
    return macros;
}

}  // namespace pel::project
