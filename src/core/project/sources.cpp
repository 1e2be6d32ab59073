#include "project/sources.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "codegen/names.h"
#include "lexer/lexer.h"
#include "parser/parser.h"
#include "project/files.h"
#include "unicode/unicode.h"

namespace pel::project {

std::vector<std::string_view> split_at(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find(separator, start);
        pieces.push_back(text.substr(start, end - start));
        if (end == std::string_view::npos) return pieces;
        start = end + 1;
    }
}

namespace {

// One pattern segment against one path segment: the pieces between stars
// must appear in order, the first as a prefix and the last as a suffix.
bool segment_match(std::string_view pattern, std::string_view text) {
    std::size_t star = pattern.find('*');
    if (star == std::string_view::npos) return pattern == text;
    std::string_view first = pattern.substr(0, star);
    if (!text.starts_with(first)) return false;
    text.remove_prefix(first.size());
    pattern.remove_prefix(star + 1);
    for (star = pattern.find('*'); star != std::string_view::npos; star = pattern.find('*')) {
        std::string_view piece = pattern.substr(0, star);
        std::size_t at = text.find(piece);
        if (at == std::string_view::npos) return false;
        text.remove_prefix(at + piece.size());
        pattern.remove_prefix(star + 1);
    }
    return text.ends_with(pattern);
}

struct ExcludePattern {
    std::string text;
    bool has_star = false;
    std::vector<std::string_view> segments;  // into `text`; filled when `has_star`
};

bool is_excluded(const ExcludePattern& pattern, std::string_view rel) {
    if (!pattern.has_star) {
        if (!rel.starts_with(pattern.text)) return false;
        return rel.size() == pattern.text.size() || rel[pattern.text.size()] == '/';
    }
    std::vector<std::string_view> segments = split_at(rel, '/');
    return glob_match_inner(pattern.segments, segments);
}

// A pattern in the form of the root-relative texts that it is matched against, which hold no empty
// or "." component: "./src/legacy/" excludes what "src/legacy" does. An absolute pattern under the
// root becomes relative to it.
std::string normalised_pattern(std::string_view text, const fs::path& root) {
    std::vector<std::string_view> segments;
    for (std::string_view segment : split_at(text, '/')) {
        if (!segment.empty() && segment != ".") segments.push_back(segment);
    }
    bool absolute = text.starts_with('/');
    if (absolute) {
        std::vector<std::string> root_segments;
        for (const fs::path& part : components(root)) {
            if (part != "/") root_segments.push_back(portable_text(part));
        }
        if (root_segments.size() <= segments.size() &&
            std::equal(root_segments.begin(), root_segments.end(), segments.begin())) {
            segments.erase(segments.begin(), segments.begin() + static_cast<std::ptrdiff_t>(root_segments.size()));
            absolute = false;
        }
    }
    std::string normal = absolute ? "/" : "";
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i > 0) normal += '/';
        normal += segments[i];
    }
    return normal;
}

// Extension exactly "pel", the name not starting with that dot.
bool has_pel_extension(std::string_view name) { return name.size() > 4 && name.ends_with(".pel"); }

struct DirId {
    dev_t dev;
    ino_t ino;
    friend bool operator==(const DirId&, const DirId&) = default;
};

// The state of one discovery: the configuration's skip rules and the
// directories of the current walk. A link may lead back to a directory that
// encloses it, and walking that again would never end; every other directory
// is walked under each path that reaches it.
struct Discovery {
    // A directory of the walk: its identity and the directory it was found in.
    struct WalkedDir {
        DirId id;
        std::size_t parent;
    };
    static constexpr std::size_t no_parent = SIZE_MAX;

    const Config& config;
    std::vector<ExcludePattern> excludes;
    // The output directory and the project's virtual environment, however they are reached: the
    // sources that a packaging build ships and those of installed packages are no project sources,
    // whether outDir is written "./dist" or the environment lies in a source directory.
    std::vector<DirId> hidden_dirs;
    // The tests directory, whose top-level files are tests named from it: in a walk from another
    // source directory, such as the root, they would be named from that one as well.
    std::optional<DirId> tests_dir;
    std::vector<WalkedDir> walked;
    SourceList found;

    explicit Discovery(const Config& c) : config(c) {
        for (const fs::path& dir : {config.root / config.out_dir, config.root / ".venv"}) {
            struct stat st {};
            if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                hidden_dirs.push_back(DirId{st.st_dev, st.st_ino});
        }
        struct stat st {};
        fs::path tests = project::tests_dir(config);
        if (::stat(tests.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) tests_dir = DirId{st.st_dev, st.st_ino};
        excludes.reserve(config.exclude.size());
        for (const std::string& text : config.exclude) {
            ExcludePattern& p = excludes.emplace_back();
            p.text = normalised_pattern(text, config.root);
            p.has_star = text.find('*') != std::string::npos;
        }
        // Views into the texts only once the vector no longer moves.
        for (ExcludePattern& p : excludes) {
            if (p.has_star) p.segments = split_at(p.text, '/');
        }
    }

    // `rel` is the entry's path relative to the root, as text.
    bool skipped(std::string_view rel) const {
        if (rel.starts_with(config.out_dir)) return true;
        if (rel.starts_with(".pelorin")) return true;
        return std::any_of(excludes.begin(), excludes.end(),
                           [&](const ExcludePattern& p) { return is_excluded(p, rel); });
    }

    // Whether `id` is the directory `at` or one that encloses it in this walk.
    bool encloses(std::size_t at, const DirId& id) const {
        for (; at != no_parent; at = walked[at].parent) {
            if (walked[at].id == id) return true;
        }
        return false;
    }

    std::size_t enter(const struct stat& st, std::size_t parent) {
        walked.push_back(WalkedDir{DirId{st.st_dev, st.st_ino}, parent});
        return walked.size() - 1;
    }

    // Source directories are walked independently: one nested in another
    // names its files from its own root as well.
    Status walk(const fs::path& source_dir, const struct stat& source_st) {
        walked.clear();
        std::optional<fs::path> source_rel = strip_prefix(source_dir, config.root);
        // Directories to list, each with its root-relative text and its place in `walked`.
        struct Pending {
            fs::path dir;
            std::string rel;
            std::size_t walked;
        };
        std::vector<Pending> stack;
        stack.push_back(
            {source_dir, portable_text(source_rel ? *source_rel : source_dir), enter(source_st, no_parent)});
        while (!stack.empty()) {
            auto [dir, dir_rel, at] = std::move(stack.back());
            stack.pop_back();
            PEL_ASSIGN(std::vector<std::string> names, sorted_entry_names(dir));
            bool holds_tests = walked[at].parent != no_parent && walked[at].id == tests_dir;
            for (const std::string& name : names) {
                std::string rel = dir_rel;
                if (!rel.empty() && !rel.ends_with('/')) rel += '/';
                rel += portable_text(name);
                if (skipped(rel)) continue;
                fs::path entry = dir / name;
                struct stat st {};
                if (::stat(entry.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                    DirId id{st.st_dev, st.st_ino};
                    if (std::find(hidden_dirs.begin(), hidden_dirs.end(), id) != hidden_dirs.end()) continue;
                    if (!encloses(at, id)) {
                        stack.push_back({std::move(entry), std::move(rel), enter(st, at)});
                    }
                    continue;
                }
                if (!has_pel_extension(name) || holds_tests) continue;
                PEL_ASSIGN(std::vector<std::string> module, module_name_for(entry, source_dir));
                found.push_back(SourceFile{std::move(entry), std::move(module)});
            }
        }
        return ok();
    }
};

void sort_by_path(SourceList& sources) {
    std::vector<std::vector<fs::path>> keys;
    keys.reserve(sources.size());
    for (const SourceFile& s : sources) keys.push_back(components(s.path));
    std::vector<std::size_t> order(sources.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return std::lexicographical_compare(
            keys[a].begin(), keys[a].end(), keys[b].begin(), keys[b].end(),
            [](const fs::path& x, const fs::path& y) { return x.native().compare(y.native()) < 0; });
    });
    SourceList sorted;
    sorted.reserve(sources.size());
    for (std::size_t i : order) sorted.push_back(std::move(sources[i]));
    sources = std::move(sorted);
}

std::string strip_pel_suffixes(std::string text) {
    while (text.ends_with(".pel")) text.resize(text.size() - 4);
    return text;
}

}  // namespace

bool glob_match_inner(std::span<const std::string_view> pattern, std::span<const std::string_view> path) {
    // matches[i][j]: pattern from i matches path from j. Filled backwards,
    // so "**" costs no backtracking.
    const std::size_t np = pattern.size();
    const std::size_t nq = path.size();
    std::vector<char> next(nq + 1, 0);
    next[nq] = 1;
    std::vector<char> current(nq + 1, 0);
    for (std::size_t i = np; i-- > 0;) {
        if (pattern[i] == "**") {
            current[nq] = next[nq];
            for (std::size_t j = nq; j-- > 0;) current[j] = next[j] || current[j + 1];
        } else {
            current[nq] = 0;
            for (std::size_t j = 0; j < nq; ++j) current[j] = next[j + 1] && segment_match(pattern[i], path[j]);
        }
        std::swap(current, next);
    }
    return next[0] != 0;
}

fs::path tests_dir(const Config& config) { return config.root / "tests"; }

Result<SourceList> discover_sources(const Config& config) {
    Discovery discovery(config);
    for (const std::string& source : config.source) {
        fs::path dir = config.root / source;
        struct stat st {};
        if (::stat(dir.c_str(), &st) != 0) continue;
        PEL_TRY(discovery.walk(dir, st));
    }
    sort_by_path(discovery.found);
    return std::move(discovery.found);
}

Result<std::vector<std::string>> module_name_for(const fs::path& file, const fs::path& dir) {
    std::optional<fs::path> rest = strip_prefix(file, dir);
    if (!rest) return Diagnostic(display(file), 0, 0, "source file is outside every configured source root");
    std::vector<fs::path> parts = components(*rest);
    std::vector<std::string> segments;
    segments.reserve(parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i) {
        std::string text = portable_text(parts[i]);
        if (i + 1 == parts.size()) text = strip_pel_suffixes(std::move(text));
        // Some systems store file names decomposed (é as e and a combining accent), while
        // source text and Python's imports hold them composed: the name is read composed.
        segments.push_back(unicode::nfc(snake_to_camel(text)));
    }
    return segments;
}

Result<std::vector<std::string>> test_module_name(const fs::path& file, const fs::path& tests_dir) {
    PEL_ASSIGN(std::vector<std::string> module, module_name_for(file, tests_dir));
    if (std::all_of(module.begin(), module.end(), [](const std::string& s) { return lexer::is_alias_segment(s); })) {
        return module;
    }
    // A file that cannot be read or parsed here fails as it is compiled, with its own error.
    Result<std::string> text = read_utf8_file(file);
    if (!text.ok()) return module;
    Result<ast::Term> tree = parser::parse_file(display(file), *text);
    if (!tree.ok()) return module;
    for (const ast::Term& item : ast::block_items(*tree)) {
        const ast::Call* defmodule = item.call_named("defmodule");
        if (!defmodule) continue;
        const ast::Alias* name = defmodule->args.empty() ? nullptr : defmodule->args[0].as<ast::Alias>();
        if (name) return name->segments;
        break;
    }
    return module;
}

std::string snake_to_camel(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = std::min(text.find('_', start), text.size());
        std::string_view piece = text.substr(start, end - start);
        start = end + 1;
        if (piece.empty()) continue;
        std::size_t pos = 0;
        if (std::optional<char32_t> first = unicode::decode(piece, pos)) {
            unicode::append_upper(out, *first);
        } else {
            pos = 1;
            out.push_back(piece[0]);
        }
        out.append(piece.substr(pos));
    }
    return out;
}

Status check_collisions(const SourceList& sources) {
    std::unordered_set<std::string> names;
    std::unordered_map<std::string, const SourceFile*> python_modules;
    for (const SourceFile& source : sources) {
        std::string dotted = ast::join_dotted(source.module);
        if (!names.insert(dotted).second) return Diagnostic(display(source.path), 0, 0, "duplicate module " + dotted);
        std::string python = codegen::module_py_path(source.module);
        auto [it, inserted] = python_modules.emplace(python, &source);
        if (inserted) continue;
        return Diagnostic(display(source.path), 0, 0,
                          "modules " + display(source.path) + " and " + display(it->second->path) +
                              " map to the same Python module " + python);
    }
    return ok();
}

}  // namespace pel::project
