#include "commands.h"

#include <set>
#include <system_error>

#include "project/files.h"

namespace pel::driver {

namespace {

Result<project::Config> config_for_dir(const fs::path& dir) {
    PEL_ASSIGN(std::optional<project::Config> found, project::find_config(dir));
    if (found) return std::move(*found);
    return project::Config::default_at(dir);
}

// The index of the source whose canonical path is `canonical`.
std::optional<std::size_t> find_source(const project::SourceList& sources, const fs::path& canonical) {
    // Discovered paths may run through a symlinked source directory: compare canonical forms.
    for (std::size_t i = 0; i < sources.size(); ++i) {
        std::error_code ec;
        fs::path path = fs::canonical(sources[i].path, ec);
        if (!ec && path == canonical) return i;
    }
    return std::nullopt;
}

}  // namespace

Diagnostic io_err(const fs::path& path, const std::error_code& error) { return project::io_error(path, error); }

Result<project::Config> config_for_cwd() {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    if (ec) return Diagnostic("pel", 0, 0, os_error_text(ec.value()));
    return config_for_dir(cwd);
}

Result<fs::path> canonical_file(const std::string& file) {
    std::error_code ec;
    fs::path canonical = fs::canonical(file, ec);
    if (ec) return io_err(file, ec);
    return canonical;
}

Result<project::Config> config_for_file(const fs::path& file) { return config_for_dir(file.parent_path()); }

Result<std::vector<std::string>> module_for(const project::Config& config, const fs::path& file) {
    for (const std::string& entry : config.source) {
        std::error_code ec;
        fs::path root = fs::canonical(config.root / entry, ec);
        if (ec) continue;
        if (project::strip_prefix(file, root)) return project::module_name_for(file, root);
    }
    return project::module_name_for(file, file.parent_path());
}

Result<project::SourceList> sources_or_explicit(const project::Config& config, const std::vector<std::string>& files) {
    if (files.empty()) {
        PEL_ASSIGN(project::SourceList sources, project::discover_sources(config));
        PEL_TRY(project::check_collisions(sources));
        return sources;
    }
    project::SourceList sources;
    for (const std::string& file : files) {
        PEL_ASSIGN(fs::path canonical, canonical_file(file));
        PEL_ASSIGN(std::vector<std::string> module, module_for(config, canonical));
        sources.push_back({std::move(canonical), std::move(module)});
    }
    return sources;
}

Status check_distinct_collisions(const project::SourceList& sources) {
    project::SourceList distinct;
    std::set<fs::path> seen;
    for (const project::SourceFile& source : sources) {
        if (seen.insert(source.path.lexically_normal()).second) distinct.push_back(source);
    }
    return project::check_collisions(distinct);
}

Result<SourcesWithFile> sources_with_file(const project::Config& config, const fs::path& canonical) {
    PEL_ASSIGN(project::SourceList sources, project::discover_sources(config));
    if (std::optional<std::size_t> found = find_source(sources, canonical)) {
        return SourcesWithFile{std::move(sources), *found};
    }
    PEL_ASSIGN(std::vector<std::string> module, module_for(config, canonical));
    sources.push_back({canonical, std::move(module)});
    std::size_t last = sources.size() - 1;
    return SourcesWithFile{std::move(sources), last};
}

}  // namespace pel::driver
