#include <set>
#include <system_error>
#include <unordered_map>

#include "commands.h"
#include "project/files.h"
#include "project/needed.h"

namespace pel::driver {

namespace {

Result<project::Config> config_for_dir(const fs::path& dir) {
    PEL_ASSIGN(std::optional<project::Config> found, project::find_config(dir));
    if (found) return std::move(*found);
    return project::Config::default_at(dir);
}

// `path` with its directory resolved and its own name kept: a link to a file elsewhere stays where
// it was named. Nothing when the directory cannot be resolved.
std::optional<fs::path> located(const fs::path& path) {
    std::error_code ec;
    fs::path dir = fs::canonical(fs::absolute(path, ec).parent_path(), ec);
    if (ec) return std::nullopt;
    return dir / path.filename();
}

// The index of the source that is the located file `file`: the same file named from the same
// directory, else, for a file named through a link, the source that the link leads to.
std::optional<std::size_t> find_source(const project::SourceList& sources, const fs::path& file) {
    // Discovered paths may run through a symlinked source directory: compare resolved forms.
    for (std::size_t i = 0; i < sources.size(); ++i) {
        if (located(sources[i].path) == file) return i;
    }
    std::error_code ec;
    fs::path target = fs::canonical(file, ec);
    if (ec) return std::nullopt;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        fs::path path = fs::canonical(sources[i].path, ec);
        if (!ec && path == target) return i;
    }
    return std::nullopt;
}

// The sources that the named ones need, in their order; the named ones keep their places among them.
NamedSources needed_only(NamedSources found) {
    std::vector<std::size_t> roots;
    roots.reserve(found.named.size());
    for (const NamedSource& source : found.named) roots.push_back(source.index);
    std::vector<bool> needed = project::needed_sources(found.sources, roots);
    std::vector<std::size_t> kept_at(found.sources.size(), 0);
    project::SourceList kept;
    for (std::size_t i = 0; i < found.sources.size(); ++i) {
        if (!needed[i]) continue;
        kept_at[i] = kept.size();
        kept.push_back(std::move(found.sources[i]));
    }
    for (NamedSource& source : found.named) source.index = kept_at[source.index];
    found.sources = std::move(kept);
    return found;
}

}  // namespace

Diagnostic io_err(const fs::path& path, const std::error_code& error) { return project::io_error(path, error); }

Result<project::Config> config_for_cwd() {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    if (ec) return Diagnostic("pel", 0, 0, os_error_text(ec.value()));
    return config_for_dir(cwd);
}

Result<fs::path> located_file(const std::string& file) {
    // The library refuses an empty path as an invalid argument; the system finds no such file.
    if (file.empty()) return io_err(file, std::make_error_code(std::errc::no_such_file_or_directory));
    std::error_code ec;
    fs::path canonical = fs::canonical(file, ec);
    if (ec) return io_err(file, ec);
    fs::path name = fs::path(file).filename();
    if (name.empty() || name == "." || name == "..") return canonical;
    std::optional<fs::path> in_dir = located(file);
    return in_dir ? std::move(*in_dir) : canonical;
}

Result<project::Config> config_for_file(const std::string& named, const fs::path& file) {
    fs::path dir = file.parent_path();
    PEL_ASSIGN(std::optional<project::Config> found, project::find_config(dir));
    if (found) return std::move(*found);
    // A source directory may be a link to elsewhere: its files are found there, but belong to the
    // project that the link lies in.
    std::error_code ec;
    fs::path named_dir = fs::absolute(named, ec).lexically_normal().parent_path();
    if (!ec && named_dir != dir) {
        PEL_ASSIGN(found, project::find_config(named_dir));
        if (found) return std::move(*found);
    }
    return project::Config::default_at(dir);
}

Result<std::vector<std::string>> module_for(const project::Config& config, const fs::path& file) {
    std::error_code ec;
    // A test is named from the tests directory, as `test` names it, whichever source root holds it.
    fs::path tests = fs::canonical(project::tests_dir(config), ec);
    if (!ec && file.parent_path() == tests) return project::test_module_name(file, tests);
    for (const std::string& entry : config.source) {
        fs::path root = fs::canonical(config.root / entry, ec);
        if (ec) continue;
        if (project::strip_prefix(file, root)) return project::module_name_for(file, root);
    }
    return project::module_name_for(file, file.parent_path());
}

Result<NamedSources> project_sources(const project::Config& config) {
    NamedSources found;
    PEL_ASSIGN(found.sources, project::discover_sources(config));
    PEL_TRY(project::check_collisions(found.sources));
    found.named.reserve(found.sources.size());
    for (std::size_t i = 0; i < found.sources.size(); ++i) found.named.push_back({i, true});
    return found;
}

Result<NamedSources> named_sources(const project::Config& config, const std::vector<std::string>& files) {
    NamedSources found;
    PEL_ASSIGN(found.sources, project::discover_sources(config));
    // A named file stands for the discovered file at its path, else for the discovered module of its name.
    std::unordered_map<std::string, std::size_t> by_path;
    std::unordered_map<std::string, std::size_t> by_module;
    for (std::size_t i = 0; i < found.sources.size(); ++i) {
        if (std::optional<fs::path> path = located(found.sources[i].path)) by_path.try_emplace(path->native(), i);
        by_module[ast::join_dotted(found.sources[i].module)] = i;
    }
    // The discovered entries that named files have taken, with the file that took each.
    std::unordered_map<std::size_t, fs::path> taken;
    for (const std::string& file : files) {
        PEL_ASSIGN(fs::path path, located_file(file));
        PEL_ASSIGN(std::vector<std::string> module, module_for(config, path));
        std::optional<std::size_t> at;
        if (auto same_file = by_path.find(path.native()); same_file != by_path.end()) {
            at = same_file->second;
        } else if (auto same_module = by_module.find(ast::join_dotted(module)); same_module != by_module.end()) {
            at = same_module->second;
        }
        if (at) {
            auto [it, first] = taken.try_emplace(*at, path);
            if (first || it->second == path) {
                found.sources[*at] = project::SourceFile{std::move(path), std::move(module)};
                found.named.push_back({*at, true});
                continue;
            }
        }
        found.sources.push_back(project::SourceFile{std::move(path), std::move(module)});
        found.named.push_back({found.sources.size() - 1, false});
    }
    return needed_only(std::move(found));
}

std::vector<project::CompiledModule> named_modules(std::vector<project::CompiledModule> modules,
                                                   const NamedSources& sources) {
    // A file named twice is reported twice; only its last mention takes the module.
    std::vector<std::size_t> mentions(modules.size(), 0);
    for (const NamedSource& source : sources.named) ++mentions[source.index];
    std::vector<project::CompiledModule> named;
    named.reserve(sources.named.size());
    for (const NamedSource& source : sources.named) {
        project::CompiledModule& module = modules[source.index];
        named.push_back(--mentions[source.index] == 0 ? std::move(module) : module);
    }
    return named;
}

Status check_distinct_collisions(const project::SourceList& sources) {
    project::SourceList distinct;
    std::set<fs::path> seen;
    for (const project::SourceFile& source : sources) {
        if (seen.insert(source.path.lexically_normal()).second) distinct.push_back(source);
    }
    return project::check_collisions(distinct);
}

Result<SourcesWithFile> sources_with_file(const project::Config& config, const fs::path& file) {
    PEL_ASSIGN(project::SourceList sources, project::discover_sources(config));
    if (std::optional<std::size_t> found = find_source(sources, file)) {
        return SourcesWithFile{std::move(sources), *found};
    }
    PEL_ASSIGN(std::vector<std::string> module, module_for(config, file));
    sources.push_back({file, std::move(module)});
    std::size_t last = sources.size() - 1;
    return SourcesWithFile{std::move(sources), last};
}

}  // namespace pel::driver
