// The commands that compile without running anything: check, build, compile, expand.
#include <set>

#include "commands.h"
#include "driver.h"
#include "expander/expander.h"
#include "parser/parser.h"
#include "printer/printer.h"
#include "project/project.h"

namespace pel::driver {

namespace {

void print_module_warnings(const std::vector<project::CompiledModule>& modules) {
    for (const project::CompiledModule& module : modules) print_warnings(module.warnings);
}

}  // namespace

// Every argument other than `--out` is a file, and a later `--out` replaces an earlier one; for
// example `a.pel --out dist b.pel` gives the files a.pel and b.pel and the directory dist. A
// trailing `--out`, or no file at all, is a usage error.
Result<CompileArgs> parse_compile_args(const std::vector<std::string>& args) {
    CompileArgs parsed;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] != "--out") {
            parsed.files.push_back(args[i]);
            continue;
        }
        if (i + 1 == args.size()) return usage_error("--out requires a directory");
        parsed.out_dir = args[++i];
    }
    if (parsed.files.empty()) return usage_error("compile requires at least one file");
    return parsed;
}

// With no arguments the whole project is checked, otherwise only the named files. All found
// sources are still compiled together. The loops below pair modules[i] with found.named[i], so
// named_modules must keep the order of found.named.
Status cmd_check(const std::vector<std::string>& args) {
    PEL_ASSIGN(project::Config config, config_for_cwd());
    PEL_ASSIGN(NamedSources found, args.empty() ? project_sources(config) : named_sources(config, args));
    // Nothing named means nothing is compiled, and the command succeeds.
    if (found.named.empty()) {
        print_out("no .pel sources found\n");
        return ok();
    }
    PEL_ASSIGN(std::vector<project::CompiledModule> compiled, project::compile_files(found.sources, &config));
    std::vector<project::CompiledModule> modules = named_modules(std::move(compiled), found);
    // What `build` would refuse to write; a file from outside the project is not built.
    for (std::size_t i = 0; i < modules.size(); ++i) {
        // PEL_TRY returns the first failing check, so warnings are printed only when every check
        // passes.
        if (found.named[i].in_project) PEL_TRY(project::check_output_path(modules[i]));
    }
    // Packaging rules apply only when the project is a package.
    if (config.package) {
        for (std::size_t i = 0; i < modules.size(); ++i) {
            if (found.named[i].in_project) PEL_TRY(project::check_packageable(modules[i]));
        }
    }
    print_module_warnings(modules);
    print_out("checked " + std::to_string(modules.size()) + " module(s), no errors\n");
    return ok();
}

// Collisions are rejected before anything is compiled. Every check runs before write_outputs, so a
// failing check leaves the output directory untouched.
Status cmd_build() {
    PEL_ASSIGN(project::Config config, config_for_cwd());
    PEL_ASSIGN(project::SourceList sources, project::discover_sources(config));
    // Two files that map to one Python module would overwrite each other's output.
    PEL_TRY(check_distinct_collisions(sources));
    PEL_ASSIGN(std::vector<project::CompiledModule> modules, project::compile_files(sources, &config));
    // The empty case is tested after compilation, so a project with no sources still passes
    // through the collision check.
    if (modules.empty()) {
        print_out("no .pel sources found\n");
        return ok();
    }
    print_module_warnings(modules);

    fs::path out_dir = config.root / config.out_dir;
    // Package artifacts are checked before any module is written, so a bad package leaves no
    // partial output behind.
    if (config.package) PEL_TRY(project::check_package_artifacts(modules));
    PEL_TRY(project::write_outputs(modules, out_dir));
    if (config.package) {
        PEL_ASSIGN(std::vector<std::string> packages,
                   project::write_package_artifacts(modules, out_dir, config.package_prefix()));
        for (const std::string& package : packages) print_out("packaged " + package + " (marker + shipped sources)\n");
    }

    // Macro-only modules are compiled but write no runtime code, so they are subtracted from the
    // count. With 5 modules, 2 of them macro-only, this prints "compiled 3 module(s) … (2
    // macro-only, no runtime output)".
    std::size_t macro_only = 0;
    for (const project::CompiledModule& module : modules) macro_only += module.macro_only ? 1 : 0;
    std::string line = "compiled " + std::to_string(modules.size() - macro_only) + " module(s) into " +
                       project::display(out_dir);
    if (macro_only > 0) line += " (" + std::to_string(macro_only) + " macro-only, no runtime output)";
    print_out(line + "\n");
    return ok();
}

Status cmd_compile(const std::vector<std::string>& args) {
    PEL_ASSIGN(CompileArgs parsed, parse_compile_args(args));
    // The configuration comes from the first file alone, so every named file is compiled under
    // that project's settings.
    PEL_ASSIGN(fs::path first, located_file(parsed.files.front()));
    PEL_ASSIGN(project::Config config, config_for_file(parsed.files.front(), first));
    PEL_ASSIGN(NamedSources found, named_sources(config, parsed.files));
    project::SourceList named;
    // Only the named sources are written, so collisions are checked among them alone; the other
    // found sources are compiled alongside them but not written.
    for (const NamedSource& source : found.named) named.push_back(found.sources[source.index]);
    PEL_TRY(check_distinct_collisions(named));
    PEL_ASSIGN(std::vector<project::CompiledModule> compiled, project::compile_files(found.sources, &config));
    std::vector<project::CompiledModule> modules = named_modules(std::move(compiled), found);
    // An `--out` path is used as given, while the default lies under the project root.
    fs::path out_dir = parsed.out_dir ? fs::path(*parsed.out_dir) : config.root / config.out_dir;
    PEL_ASSIGN(std::vector<fs::path> written, project::write_outputs(modules, out_dir));
    for (const fs::path& path : written) print_out(project::display(path) + "\n");
    return ok();
}

// Only the first argument is expanded, and any later ones are ignored.
Status cmd_expand(const std::vector<std::string>& args) {
    if (args.empty()) return usage_err();
    const std::string& file = args.front();
    PEL_ASSIGN(fs::path located, located_file(file));
    PEL_ASSIGN(project::Config config, config_for_file(file, located));
    PEL_ASSIGN(SourcesWithFile found, sources_with_file(config, located));
    const project::SourceList& sources = found.sources;

    // The macros of every source, the first file in list order winning a clash, then those of the
    // installed modules that the sources name, which compilation reads as well.
    expander::MacroTable macros;
    std::optional<ast::Term> tree;
    std::vector<std::string> named;
    std::set<std::string> project;
    // Every source is parsed, even though only one is printed, because all of their macros must be
    // in the table before expansion.
    for (std::size_t i = 0; i < sources.size(); ++i) {
        std::string label = project::display(sources[i].path);
        PEL_ASSIGN(std::string text, project::read_utf8_file(sources[i].path));
        PEL_ASSIGN(ast::Term parsed, parser::parse_file(label, text));
        PEL_ASSIGN(expander::MacroTable own, expander::collect_macros(label, parsed));
        std::vector<std::string> names = project::modules_named(parsed, own);
        named.insert(named.end(), names.begin(), names.end());
        project.insert(ast::join_dotted(sources[i].module));
        // try_emplace keeps an existing entry, so the earlier source's definition wins.
        for (auto& [key, def] : own) macros.try_emplace(key, std::move(def));
        // The tree is moved out only after its macros and module names have been taken from it.
        if (i == found.file) tree = std::move(parsed);
    }
    // Installed macros never replace a macro defined in the project's sources.
    for (auto& [key, def] : project::installed_macros(config, named, project)) macros.try_emplace(key, std::move(def));
    expander::Expander expander(file, std::move(macros));
    expander.keeps_any_result = true;
    // found.file indexes into sources, so this tree was set in the loop above.
    PEL_ASSIGN(ast::Term expanded, expander.expand_module(std::move(*tree)));
    print_out(printer::print_module(expanded));
    return ok();
}

}  // namespace pel::driver
