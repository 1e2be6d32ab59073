// File-system helpers of the project layer: reading and writing whole files
// with errors as diagnostics, and the path arithmetic that discovery and
// packaging share.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "diag/diag.h"

namespace pel::project {

namespace fs = std::filesystem;

// The path as it is shown in diagnostics and reports.
inline std::string display(const fs::path& path) { return path.string(); }

// A diagnostic labelled with `path`, at line 0, column 0, with the error's
// text ("No such file or directory (os error 2)").
Diagnostic io_error(const fs::path& path, int errno_value);
Diagnostic io_error(const fs::path& path, const std::error_code& ec);

// Whether the metadata of `path` can be read, links followed.
bool path_exists(const fs::path& path);
bool path_is_dir(const fs::path& path);

// The whole file as UTF-8 text; a file that is not valid UTF-8 fails with
// "stream did not contain valid UTF-8".
Result<std::string> read_utf8_file(const fs::path& path);
// The whole file as bytes.
Result<std::string> read_file(const fs::path& path);

// The entry names of `dir` in byte order, without "." and ".."; an entry
// that fails to be read ends the listing quietly.
Result<std::vector<std::string>> sorted_entry_names(const fs::path& dir);

// Creates `dir` and every missing ancestor (mode 0777 before the umask).
Status create_dir_all(const fs::path& dir);

// Replaces `path` with `contents` through a temporary file in the same
// directory and a rename, so that readers never see a partial file. The
// permission bits of a file being replaced are kept.
Status write_file_atomic(const fs::path& path, std::string_view contents);

// Copies `from` over `to` atomically, with `from`'s permission bits. Every
// failure, reading included, is labelled with `to`.
Status copy_file_atomic(const fs::path& from, const fs::path& to);

// Removes the temporary files of `write_file_atomic` that a killed process
// left in `dir`; those of a process that still runs stay. Failures are
// passed over.
void remove_abandoned_temporaries(const fs::path& dir);

// Path components, ignoring "." after the first component and empty ones
// (a trailing separator).
std::vector<fs::path> components(const fs::path& path);

// `path` with `base` removed from its front component by component, or
// nothing when `path` does not lie under `base`.
std::optional<fs::path> strip_prefix(const fs::path& path, const fs::path& base);

// Component-wise byte order: "a/b" sorts before "a.b/c".
bool path_less(const fs::path& a, const fs::path& b);

// The path as UTF-8 text, invalid sequences replaced by U+FFFD, "\" as "/".
std::string portable_text(const fs::path& path);

}  // namespace pel::project
