#include "project/module_paths.h"

#include <algorithm>
#include <vector>

#include "codegen/names.h"
#include "lexer/lexer.h"
#include "project/files.h"
#include "project/outputs.h"
#include "project/python_names.h"
#include "project/sources.h"
#include "unicode/unicode.h"

namespace pel::project {

namespace {

// The file of `module` below its source directory: in snake case, unless that would cut a run of
// capitals into letters (`HTTPServer.pel`, not `h_t_t_p_server.pel`) or not name the module.
std::optional<std::string> file_of(std::span<const std::string> module) {
    std::string path;
    for (const std::string& segment : module) {
        std::string snake = codegen::camel_to_snake(segment);
        std::vector<std::string_view> pieces = split_at(snake, '_');
        bool letter_pieces = pieces.size() > 1 && std::any_of(pieces.begin(), pieces.end(), [](std::string_view p) {
                                 return unicode::char_count(p) == 1;
                             });
        if (letter_pieces || snake_to_camel(snake) != segment) snake = segment;
        if (snake_to_camel(snake) != segment) return std::nullopt;
        if (!path.empty()) path += '/';
        path += snake;
    }
    return path + ".pel";
}

}  // namespace

// A file or directory whose name gives a module name that no `defmodule` can write (`my-lib.pel`
// gives My-lib) is refused at the module's `defmodule`, naming the file that its name would need.
Status check_nameable(const std::string& label, const fs::path& path, std::span<const std::string> module,
                      const ast::Term& tree) {
    auto bad = std::find_if_not(module.begin(), module.end(),
                                [](const std::string& segment) { return lexer::is_alias_segment(segment); });
    if (bad == module.end()) return ok();
    const ast::Call* defmodule = nullptr;
    for (const ast::Term& item : ast::block_items(tree)) {
        if ((defmodule = item.call_named("defmodule"))) break;
    }
    const ast::Alias* written = defmodule && !defmodule->args.empty() ? defmodule->args[0].as<ast::Alias>() : nullptr;
    // Without a module name the code generator's complaint comes first.
    if (!written) return ok();
    std::vector<fs::path> parts = components(path);
    auto from_end = static_cast<std::size_t>(module.end() - bad);
    std::string name = from_end <= parts.size() ? portable_text(parts[parts.size() - from_end]) : *bad;
    std::string message = std::string(from_end == 1 ? "the file name `" : "the directory name `") + name +
                          "` cannot name a module: a module's file and directory names hold only letters, digits "
                          "and `_`, and begin, after any `_`, with a letter";
    if (std::optional<std::string> file = file_of(written->segments)) {
        message += "; module " + ast::join_dotted(written->segments) + " would be in `" + *file + "`";
    }
    return Diagnostic(label, defmodule->span.line, defmodule->span.col, message + " (LDR-0001-R013)");
}

Span defmodule_span(const ast::Term& tree) {
    for (const ast::Term& item : ast::block_items(tree)) {
        if (const ast::Call* defmodule = item.call_named("defmodule")) return defmodule->span;
    }
    return {};
}

// A module with a Python file must be importable by the name that file gets:
// `import class` or `import foo?` would be a syntax error in every importer.
Status check_importable(const std::string& label, std::span<const std::string> module, const ast::Term& expanded,
                        std::string_view py_path) {
    std::optional<ImportProblem> problem = import_problem(codegen::module_py_path(module));
    if (!problem) return ok();
    // The segments are named after the last components of the source path.
    std::vector<fs::path> parts = components(label);
    std::size_t from_end = module.size() - problem->index;
    std::string fix = "rename the module and its source file";
    if (from_end >= 1 && from_end <= parts.size()) {
        const fs::path& part = parts[parts.size() - from_end];
        fix = (from_end == 1 ? "rename the module and its source file `" : "rename the module and its directory `") +
              portable_text(part) + "`";
    }
    Span at = defmodule_span(expanded);
    return Diagnostic(label, at.line, at.col,
                      "module " + ast::join_dotted(module) + " compiles to the Python module `" +
                          python_module_name(py_path) + "`, which Python cannot import: " + problem->reason() + "; " +
                          fix);
}

// A module in a directory named after a standard-library module is one that Python never finds: the
// library's module comes first on every import. A module of one segment shadows the library's
// instead, which is only warned about.
Status check_not_hidden(const std::string& label, std::span<const std::string> module, std::string_view py_path,
                        Span defmodule) {
    std::size_t slash = py_path.find('/');
    if (slash == std::string_view::npos) return ok();
    std::string top(py_path.substr(0, slash));
    if (!is_stdlib_module(top)) return ok();
    return Diagnostic(label, defmodule.line, defmodule.col,
                      "module " + ast::join_dotted(module) + " compiles to " + std::string(py_path) +
                          ", which Python never imports: its standard-library module '" + top +
                          "' comes first on every import path; set pyPackage in pelorin.jsonc to place the "
                          "project's modules in a package of their own, or rename the module");
}

}  // namespace pel::project
