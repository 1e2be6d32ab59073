// Working directories that belong to pelc alone (.pelorin/cache and
// .pelorin/tests) keep nothing of an earlier run: a deleted module must not
// stay importable, a deleted test must not keep running.
#pragma once

#include <filesystem>
#include <vector>

namespace pel::project {

// Removes every ".py" file under `dir` that is not in `keep`. Failures are
// passed over: a file that cannot be removed only stays behind.
void prune_python_files(const std::filesystem::path& dir, const std::vector<std::filesystem::path>& keep);

}  // namespace pel::project
