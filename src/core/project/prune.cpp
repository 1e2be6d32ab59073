/*
 * Walks `dir` recursively and removes every regular ".py" file whose lexically normalized path is
 * not among the normalized `keep` paths; the files are collected first and removed only after the
 * walk, so no removal happens while the iterator is still running.
 */
#include "project/prune.h"

#include <set>
#include <system_error>

namespace pel::project {

namespace fs = std::filesystem;

void prune_python_files(const fs::path& dir, const std::vector<fs::path>& keep) {
    std::set<fs::path> kept;
    for (const fs::path& path : keep) kept.insert(path.lexically_normal());
    std::error_code ec;
    std::vector<fs::path> stale;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        // A link is neither kept nor removed, even when it ends in ".py".
        if (entry.is_symlink(ec)) continue;
        if (!entry.is_regular_file(ec) || entry.path().extension() != ".py") continue;
        if (!kept.contains(entry.path().lexically_normal())) stale.push_back(entry.path());
    }
    for (const fs::path& path : stale) fs::remove(path, ec);
}

}  // namespace pel::project
