// Whether a module's name fits the file it is read from and the Python module
// it compiles to: a file or directory name that no `defmodule` can write, a
// Python module path that Python cannot import, or one in a directory that a
// module of Python's standard library hides. Each is refused at the module's
// `defmodule`. Internal to the project layer.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "ast/ast.h"
#include "diag/diag.h"
#include "project/files.h"

namespace pel::project {

// A file or directory whose name gives a module name that no `defmodule` can write (`my-lib.pel`
// gives My-lib) is refused at the module's `defmodule`, naming the file that its name would need.
Status check_nameable(const std::string& label, const fs::path& path, std::span<const std::string> module,
                      const ast::Term& tree);
// The position of the first `defmodule` of a file's tree; 0:0 when it has none.
Span defmodule_span(const ast::Term& tree);
// A module with a Python file must be importable by the name that file gets:
// `import class` or `import foo?` would be a syntax error in every importer.
Status check_importable(const std::string& label, std::span<const std::string> module, const ast::Term& expanded,
                        std::string_view py_path);
// A module in a directory named after a standard-library module is one that Python never finds: the
// library's module comes first on every import. A module of one segment shadows the library's
// instead, which is only warned about.
Status check_not_hidden(const std::string& label, std::span<const std::string> module, std::string_view py_path,
                        Span defmodule);

}  // namespace pel::project
