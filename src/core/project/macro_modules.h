// The modules of a build as far as macros and types go: the installed modules
// that the project names, read for their macros and their `@type`s, and the
// registry by which each module's expansion finds the macros it sees.
// Internal to the project layer.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "expander/expander.h"
#include "project/config.h"
#include "project/module_reading.h"
#include "project/python_env.h"

namespace pel::project {

// An installed module: never compiled here, only read, and expanded when the build needs its
// exports.
struct InstalledModule {
    std::string path;  // its shipped source as displayed
    ast::PackedTree tree;
    expander::MacroTable macros;
    expander::MacroKeys owned;
    std::vector<std::string> deps;
    std::vector<TypeEntry> types;
    std::optional<std::vector<std::string>> struct_fields;  // as `written_struct_fields` reads them
    bool exports_read = false;  // the build has tried to read its exports
};

// The installed modules of a build, by dotted name.
class InstalledModules {
public:
    // `project`: the dotted names of the modules compiled, which are never looked up as installed.
    InstalledModules(const InstalledPackages* packages, const std::unordered_map<std::string, std::size_t>& project)
        : packages_(packages), project_(project) {}

    // Reads the module that the project module of `file` names; not finding it, or failing to read
    // it, is the build's error. Without packages (no configuration) every such name is an error.
    Status read_named(const std::string& name, const std::string& file, const Config* config);
    // Reads what the project may name besides, and what the modules read name in turn: one that is
    // missing or broken is passed over, since the project may never need it.
    void read_maybe_named(std::vector<std::string> names);

    // The error of a module named by `file` (at `at`, 0:0 for one that its source names) that is
    // neither compiled nor installed.
    static Diagnostic not_found(const std::string& name, const std::string& file, Span at, const Config* config);
    // Where a build with that configuration looks for installed packages, as messages show it.
    static std::optional<std::string> environment(const Config* config);

    bool knows(std::string_view name) const { return project_.contains(std::string(name)) || modules_.contains(name); }
    const std::map<std::string, InstalledModule, std::less<>>& modules() const { return modules_; }
    std::map<std::string, InstalledModule, std::less<>>& modules() { return modules_; }

private:
    void add(const std::string& name, std::string path, ReadFile file);

    const InstalledPackages* packages_;
    const std::unordered_map<std::string, std::size_t>& project_;
    std::map<std::string, InstalledModule, std::less<>> modules_;
    std::vector<std::string> pending_;  // named by the modules read, to read quietly
};

// The named modules of `deps`, each once, in order.
std::vector<std::string> distinct_names(const std::vector<std::string>& deps);

}  // namespace pel::project
