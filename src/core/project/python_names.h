// Whether Python can import a module by a dotted path: the test that the
// configured package and every module's Python path pass before anything
// is written under their names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pel::project {

// Why an `import` statement cannot name a dotted module path.
struct ImportProblem {
    enum class Kind { EmptySegment, NotIdentifier, NotNfkc, Keyword };
    Kind kind;
    // The first segment that Python refuses, and its place among the segments.
    std::string segment;
    std::size_t index = 0;

    // "`class` is a Python keyword", "it has an empty segment".
    std::string reason() const;
};

// Whether `name` is a top-level module of Python's standard library: a package (`email`) or a plain
// module (`random`). Either one hides a directory of the same name on the project's path, whose
// modules Python then never finds: the compiled directories hold no `__init__.py`, and Python takes
// a module or a regular package of a name, wherever it lies on the path, before a directory without
// one.
bool is_stdlib_module(std::string_view name);

// Nothing when every segment between the dots is a Python identifier in
// NFKC form that is not a keyword; otherwise the first refused segment.
// Python reads an identifier in its NFKC form, so `ｆｏｏ` would be looked
// up as `foo` and its file never found.
std::optional<ImportProblem> import_problem(std::string_view dotted_path);

}  // namespace pel::project
