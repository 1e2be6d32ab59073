// The commands that `main` dispatches to, and the helpers they share.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "diag/diag.h"
#include "doc/doc.h"
#include "project/compiled_module.h"
#include "project/config.h"
#include "project/sources.h"

namespace pel::driver {

namespace fs = std::filesystem;

// ---- shared helpers (commands_common.cpp) ----

// A file-system failure on `path`: labelled with the path, no position, the
// system's text.
Diagnostic io_err(const fs::path& path, const std::error_code& error);

// The configuration of the working directory (or its nearest ancestor that has one).
Result<project::Config> config_for_cwd();
// The configuration of the directory that holds the located `file`, else, when no directory up from
// there has one, of the directory that the file was `named` in.
Result<project::Config> config_for_file(const std::string& named, const fs::path& file);
// The module name of a located file: from the first source root that holds it, else its file name.
Result<std::vector<std::string>> module_for(const project::Config& config, const fs::path& file);
// The sources to compile and, among them, those to report on and write.
struct NamedSource {
    std::size_t index;  // into `sources`
    bool in_project;    // the file stands in the project's sources, which `build` would compile
};
struct NamedSources {
    project::SourceList sources;
    std::vector<NamedSource> named;
};
// The discovered sources, checked for collisions, all of them named.
Result<NamedSources> project_sources(const project::Config& config);
// The discovered sources with the files named on the command line: a named file takes the place of the
// discovered source of its module, or joins the list at its end. Of the project's other modules, those
// that the named ones need (`project::needed_sources`) are compiled with them, and an error in any other
// fails nothing; only the named ones are reported on and written; each named file is named once per
// mention, in the order given.
Result<NamedSources> named_sources(const project::Config& config, const std::vector<std::string>& files);
// The compiled modules of the named sources, in the order named.
std::vector<project::CompiledModule> named_modules(std::vector<project::CompiledModule> modules,
                                                   const NamedSources& sources);
// A file named on the command line as an absolute path, its directory resolved and its own name
// kept: the project of a link to a file elsewhere is the link's.
Result<fs::path> located_file(const std::string& file);
// The discovered sources plus the located `file` when it is not among them,
// with the index of its entry.
struct SourcesWithFile {
    project::SourceList sources;
    std::size_t file;
};
Result<SourcesWithFile> sources_with_file(const project::Config& config, const fs::path& file);
// The collision check over the distinct files of `sources`: two files that map
// to one Python module would overwrite each other's output, while one file
// listed twice (named twice, or both discovered and added) writes the same
// text twice and is harmless.
Status check_distinct_collisions(const project::SourceList& sources);

// ---- commands ----

struct CompileArgs {
    std::vector<std::string> files;
    std::optional<std::string> out_dir;
};

// The arguments of `compile`: files in order and the last `--out` directory.
Result<CompileArgs> parse_compile_args(const std::vector<std::string>& args);

Status cmd_check(const std::vector<std::string>& args);
Status cmd_build();
Status cmd_compile(const std::vector<std::string>& args);
Status cmd_expand(const std::vector<std::string>& args);
std::uint8_t cmd_run(const std::vector<std::string>& args);
std::uint8_t cmd_test();

// ---- documentation (commands_doc.cpp) ----

// `doc <target> [--locale <tag>]`: prints the entry on standard output.
Status cmd_doc(const std::vector<std::string>& args);
// The text to show for the locale, matched without regard to case: the exact
// tag, else a translation whose locale extends it ("zh" finds "zh-CN"), else
// the same for the tag cut at its last "-", else the default text.
const std::string* lookup_locale(const doc::DocInfo& doc, const std::optional<std::string>& locale);
void print_doc(std::string_view label, const std::optional<doc::DocInfo>& doc,
               const std::optional<std::string>& locale);

}  // namespace pel::driver
