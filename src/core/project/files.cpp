/*
 * Carries out the project layer's file work over raw POSIX calls, turning each errno into a
 * diagnostic labelled with the path. Reads check the file's type once by path and again through
 * the descriptor, so only regular files are read. Whole reads and writes loop over short transfers
 * and EINTR. Writes go to a uniquely named temporary beside the target, which is then renamed over
 * it, and the name form of these temporaries lets remove_abandoned_temporaries find the ones whose
 * process is gone. Path helpers compare and strip paths by whole components rather than by
 * characters.
 */
#include "project/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>

#include "unicode/unicode.h"

namespace pel::project {
namespace {

// Repeats an open that a signal interrupted; any other failure returns -1 with errno left for the
// caller to report.
int open_retrying(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Reads the whole of `fd`; returns 0 or the errno of the failure.
int read_all(int fd, std::string& out) {
    struct stat st {};
    // The size from fstat only sizes the first allocation; reading goes on to the end of the file,
    // so a file that grows, or reports size 0, is still read whole.
    if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[1 << 16];
    while (true) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        // An interrupted read is retried; a read of 0 bytes is the end of the file.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return 0;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

// Loops because write may take only part of the data; returns 0 or the errno of the failure, as
// read_all does.
int write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

constexpr std::string_view temporary_prefix = ".pelc-";
constexpr std::string_view temporary_suffix = ".tmp";

// A name in the target's directory that no other write uses; short, so that
// a target whose name is near the length limit still gets one.
fs::path temporary_sibling(const fs::path& path) {
    // The process id tells processes apart, and the atomic counter tells apart the writes of one
    // process, threads included: ".pelc-1234-0.tmp", then ".pelc-1234-1.tmp".
    static std::atomic<unsigned> counter{0};
    std::string name(temporary_prefix);
    name += std::to_string(::getpid());
    name += '-';
    name += std::to_string(counter.fetch_add(1));
    name += temporary_suffix;
    return path.parent_path() / name;
}

bool all_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The process that made a temporary file of `temporary_sibling`'s form, or
// nothing for any other name.
std::optional<pid_t> temporary_owner(std::string_view name) {
    if (!name.starts_with(temporary_prefix) || !name.ends_with(temporary_suffix)) return std::nullopt;
    name.remove_prefix(temporary_prefix.size());
    name.remove_suffix(temporary_suffix.size());
    // Example: ".pelc-1234-7.tmp" gives 1234, while ".pelc-12x-7.tmp", ".pelc-1234.tmp", or digits
    // too large for pid_t (from_chars fails) give nothing.
    std::size_t dash = name.find('-');
    if (dash == std::string_view::npos || !all_digits(name.substr(dash + 1))) return std::nullopt;
    std::string_view digits = name.substr(0, dash);
    pid_t pid = 0;
    // A pid of 0 is refused, because kill with 0 addresses the whole process group rather than one
    // process.
    if (!all_digits(digits) || std::from_chars(digits.begin(), digits.end(), pid).ec != std::errc() || pid <= 0) {
        return std::nullopt;
    }
    return pid;
}

// A temporary of this process is never left between two writes; one of
// another process is in use while that process lives.
bool is_abandoned(pid_t owner) { return owner == ::getpid() || (::kill(owner, 0) != 0 && errno == ESRCH); }

// Creates a fresh temporary, writes it, sets its mode, closes it and renames it over path. A
// failure after the temporary exists unlinks it, and every failure is labelled with path, not with
// the temporary.
Status write_atomic_with_mode(const fs::path& path, std::string_view contents, std::optional<mode_t> mode) {
    fs::path tmp;
    int fd = -1;
    // O_EXCL refuses a name that already exists, so a leftover file is never written into. EEXIST
    // moves on to the next counter value, for up to 100 names, and any other error ends at once.
    for (unsigned attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        tmp = temporary_sibling(path);
        fd = open_retrying(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return io_error(path, errno);
    }
    if (fd < 0) return io_error(path, EEXIST);

    struct stat old {};
    // When no mode is given, an existing regular target's permission bits are carried over; a new
    // target keeps 0666 as narrowed by the umask at open.
    if (!mode && ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) mode = old.st_mode & 07777;
    int err = write_all(fd, contents);
    // fchmod sets the bits exactly, without the umask.
    if (err == 0 && mode && ::fchmod(fd, *mode) != 0) err = errno;
    // A failing close can mean the data did not reach the file, so it counts as an error when
    // nothing failed before.
    if (::close(fd) != 0 && err == 0) err = errno;
    // Because the rename stays within one directory, the target is replaced in one step, and a
    // reader sees either the old file or the new one.
    if (err == 0 && ::rename(tmp.c_str(), path.c_str()) != 0) err = errno;
    if (err == 0) return ok();
    ::unlink(tmp.c_str());
    return io_error(path, err);
}

// Length of the maximal prefix of an ill-formed sequence at `pos` that could
// start a valid one; such a prefix becomes a single U+FFFD.
std::size_t ill_formed_length(std::string_view text, std::size_t pos) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(pos);
    std::size_t need = 0;
    // lo and hi bound only the first continuation byte, as the Unicode table of well-formed
    // sequences requires: E0 needs A0–BF and F0 needs 90–BF (no overlong forms), ED needs 80–9F
    // (no surrogates), and F4 needs 80–8F (nothing above U+10FFFF).
    unsigned char lo = 0x80, hi = 0xBF;
    // A lead byte of 80–C1 or F5–FF leaves need at 0, so the lead byte alone is the ill-formed
    // part and len stays 1.
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        if (lead == 0xE0) lo = 0xA0;
        if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;
    }
    std::size_t len = 1;
    // Stops at the first byte out of range or at the end of the text. Example: E0 A0 41 gives len
    // 2, so E0 A0 becomes one U+FFFD and 41 decodes next as "A"; E0 80 gives len 1, because 80 is
    // below A0.
    for (std::size_t k = 0; k < need && pos + len < text.size(); ++k) {
        unsigned char b = byte(pos + len);
        if (b < (k == 0 ? lo : 0x80) || b > (k == 0 ? hi : 0xBF)) break;
        ++len;
    }
    return len;
}

// Copies each sequence that decodes byte for byte. Each ill-formed sequence is replaced by a
// single U+FFFD, and the bytes that ill_formed_length counts are skipped.
std::string lossy_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t start = pos;
        if (std::optional<char32_t> c = unicode::decode(text, pos)) {
            out.append(text.substr(start, pos - start));
            continue;
        }
        unicode::append_utf8(out, 0xFFFD);
        pos += ill_formed_length(text, pos);
    }
    return out;
}

// A directory fails as reading one would; any other file that is not a
// regular one is refused by its kind.
Status check_regular_file(const fs::path& path, mode_t mode) {
    if (S_ISREG(mode)) return ok();
    // EISDIR gives a directory the same message that reading it would give.
    if (S_ISDIR(mode)) return io_error(path, EISDIR);
    std::string_view kind = S_ISCHR(mode)    ? "a character device"
                            : S_ISBLK(mode)  ? "a block device"
                            : S_ISFIFO(mode) ? "a named pipe"
                            : S_ISSOCK(mode) ? "a socket"
                                             : "a special file";
    return Diagnostic(display(path), 0, 0, "expected a regular file, found " + std::string(kind));
}

}  // namespace

Diagnostic io_error(const fs::path& path, int errno_value) {
    return Diagnostic(display(path), 0, 0, os_error_text(errno_value));
}

Diagnostic io_error(const fs::path& path, const std::error_code& ec) { return io_error(path, ec.value()); }

// stat follows symbolic links, so a link whose target is missing counts as absent.
bool path_exists(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool path_is_dir(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Result<std::string> read_file(const fs::path& path) {
    // The type is checked before opening: opening a named pipe waits for a
    // writer that may never come, and a device such as /dev/zero never ends.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return io_error(path, errno);
    PEL_TRY(check_regular_file(path, st.st_mode));
    // The path may have been replaced since; the descriptor is checked again,
    // and opened without waiting in case it is a pipe now.
    int fd = open_retrying(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return io_error(path, errno);
    Status regular = ::fstat(fd, &st) == 0 ? check_regular_file(path, st.st_mode) : io_error(path, errno);
    if (!regular.ok()) {
        ::close(fd);
        return std::move(regular).error();
    }
    int flags = ::fcntl(fd, F_GETFL);
    // O_NONBLOCK is cleared again so that reading the regular file proceeds as usual; if fcntl
    // fails, reading goes on with the flag still set.
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::string text;
    int err = read_all(fd, text);
    ::close(fd);
    if (err != 0) return io_error(path, err);
    return text;
}

Result<std::string> read_utf8_file(const fs::path& path) {
    PEL_ASSIGN(std::string text, read_file(path));
    // The check runs over the whole text after reading, so the diagnostic carries no line or
    // column.
    if (!unicode::is_valid_utf8(text)) return Diagnostic(display(path), 0, 0, "stream did not contain valid UTF-8");
    return text;
}

Result<std::vector<std::string>> sorted_entry_names(const fs::path& dir) {
    DIR* handle = ::opendir(dir.c_str());
    if (handle == nullptr) return io_error(dir, errno);
    std::vector<std::string> names;
    // readdir returns null both at the end and on an error, so an error ends the loop just as the
    // end of the listing does.
    while (const dirent* e = ::readdir(handle)) {
        std::string_view name = e->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(handle);
    // Sorting makes the order independent of the order in which the file system lists entries.
    std::sort(names.begin(), names.end());
    return names;
}

Status create_dir_all(const fs::path& dir) {
    // Walk up to the nearest existing ancestor, then create downwards.
    std::vector<fs::path> missing;
    fs::path current = dir;
    while (!current.empty()) {
        // A successful mkdir means every ancestor exists, so only the paths collected so far
        // remain to be made.
        if (::mkdir(current.c_str(), 0777) == 0) break;
        int err = errno;
        if (err != ENOENT) {
            // Another error, such as EEXIST, is accepted when the path is already a directory;
            // otherwise the call fails, labelled with dir.
            if (path_is_dir(current)) break;
            return io_error(dir, err);
        }
        fs::path parent = current.parent_path();
        // The parent of a root is the root itself, so reaching it means nothing above could be
        // created.
        if (parent == current) return io_error(dir, err);
        missing.push_back(std::move(current));
        current = std::move(parent);
    }
    // Creates from the highest missing ancestor down, accepting a directory that another process
    // made in between. Example: with only "a" present, "a/b/c" collects a/b/c and a/b, stops at a,
    // then makes a/b and a/b/c.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0777) == 0 || path_is_dir(*it)) continue;
        return io_error(dir, errno);
    }
    return ok();
}

Status write_file_atomic(const fs::path& path, std::string_view contents) {
    return write_atomic_with_mode(path, contents, std::nullopt);
}

Status copy_file_atomic(const fs::path& from, const fs::path& to) {
    Result<std::string> data = read_file(from);
    // The read error's message is moved onto a diagnostic labelled with to.
    if (!data.ok()) return Diagnostic(display(to), 0, 0, std::move(data.error().message));
    struct stat st {};
    std::optional<mode_t> mode;
    // If stat of from fails, mode stays empty and the target's own bits are kept, as in
    // write_file_atomic.
    if (::stat(from.c_str(), &st) == 0) mode = st.st_mode & 07777;
    return write_atomic_with_mode(to, *data, mode);
}

void remove_abandoned_temporaries(const fs::path& dir) {
    Result<std::vector<std::string>> names = sorted_entry_names(dir);
    if (!names.ok()) return;
    for (const std::string& name : *names) {
        std::optional<pid_t> owner = temporary_owner(name);
        // Only names of temporary_sibling's form are considered; unlink failures are ignored.
        if (owner && is_abandoned(*owner)) ::unlink((dir / name).c_str());
    }
}

std::vector<fs::path> components(const fs::path& path) {
    std::vector<fs::path> parts;
    for (const fs::path& part : path) {
        if (part.empty()) continue;
        // Example: "./a/./b/" gives ".", "a", "b"; a leading "." stays, so the path "." keeps one
        // component.
        if (part == "." && !parts.empty()) continue;
        parts.push_back(part);
    }
    return parts;
}

std::optional<fs::path> strip_prefix(const fs::path& path, const fs::path& base) {
    std::vector<fs::path> whole = components(path);
    std::vector<fs::path> front = components(base);
    // Whole components are compared, so base "src" strips "src/a.pel" to "a.pel" but does not
    // match "srcx/a.pel". "./src/a" does not lie under "src", and equal paths give an empty path.
    if (front.size() > whole.size()) return std::nullopt;
    for (std::size_t i = 0; i < front.size(); ++i) {
        if (whole[i].native() != front[i].native()) return std::nullopt;
    }
    fs::path rest;
    for (std::size_t i = front.size(); i < whole.size(); ++i) rest /= whole[i];
    return rest;
}

bool path_less(const fs::path& a, const fs::path& b) {
    std::vector<fs::path> left = components(a);
    std::vector<fs::path> right = components(b);
    std::size_t n = std::min(left.size(), right.size());
    // Comparing name by name keeps the separator out of the byte comparison: "a/b" against "a.b/c"
    // compares "a" with "a.b", and a prefix sorts first. A path that is a component prefix of
    // another also sorts first.
    for (std::size_t i = 0; i < n; ++i) {
        int c = left[i].native().compare(right[i].native());
        if (c != 0) return c < 0;
    }
    return left.size() < right.size();
}

std::string portable_text(const fs::path& path) {
    std::string text = lossy_utf8(path.native());
    for (char& c : text) {
        // A backslash becomes "/" even on POSIX, where it is an ordinary byte of a name.
        if (c == '\\') c = '/';
    }
    return text;
}

}  // namespace pel::project
