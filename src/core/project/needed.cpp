/*
 * Marks the sources that the roots need, following module names written in each file. Each needed
 * source is read and parsed once; each alias it writes needs the modules below that name and the
 * module of that exact name, or, when none has it, the modules below its parent. An unreadable or
 * unparsable file stays needed but adds nothing.
 */
#include "project/needed.h"

#include <map>
#include <set>
#include <string>

#include "parser/parser.h"
#include "project/files.h"

namespace pel::project {
namespace {

// The module names written in `tree`, as written.
std::set<std::string> written_module_names(const ast::Term& tree) {
    std::set<std::string> names;
    std::vector<const ast::Term*> pending{&tree};
    while (!pending.empty()) {
        const ast::Term& term = *pending.back();
        pending.pop_back();
        // Every alias anywhere, joined as written, not resolved.
        if (const ast::Alias* alias = term.as<ast::Alias>()) names.insert(ast::join_dotted(alias->segments));
        ast::any_child(term, [&](const ast::Term& child) {
            pending.push_back(&child);
            return false;
        });
    }
    return names;
}

}  // namespace

std::vector<bool> needed_sources(const SourceList& sources, std::span<const std::size_t> roots) {
    // Ordered, so that the modules below a name are one range.
    std::map<std::string, std::vector<std::size_t>> by_name;
    // Several sources can declare one module, so each name keeps all their positions.
    for (std::size_t i = 0; i < sources.size(); ++i) by_name[ast::join_dotted(sources[i].module)].push_back(i);

    std::vector<bool> needed(sources.size(), false);
    std::vector<std::size_t> pending;
    auto need = [&](const std::vector<std::size_t>& entries) {
        for (std::size_t i : entries) {
            // Marking before queueing keeps each source to one read and parse.
            if (needed[i]) continue;
            needed[i] = true;
            pending.push_back(i);
        }
    };
    auto need_below = [&](const std::string& name) {
        // The dot keeps "App" from taking "Apps"; from "App." the ordered map runs through
        // "App.User" and "App.User.Admin" in one range.
        std::string prefix = name + ".";
        for (auto it = by_name.lower_bound(prefix); it != by_name.end() && it->first.starts_with(prefix); ++it) {
            need(it->second);
        }
    };
    for (std::size_t root : roots) need({root});
    while (!pending.empty()) {
        const SourceFile& source = sources[pending.back()];
        pending.pop_back();
        Result<std::string> text = read_utf8_file(source.path);
        if (!text.ok()) continue;
        Result<ast::Term> tree = parser::parse_file(display(source.path), *text);
        if (!tree.ok()) continue;
        for (const std::string& name : written_module_names(*tree)) {
            need_below(name);
            if (auto exact = by_name.find(name); exact != by_name.end()) {
                need(exact->second);
            } else if (std::size_t dot = name.rfind('.'); dot != std::string::npos) {
                need_below(name.substr(0, dot));
            }
        }
    }
    return needed;
}

}  // namespace pel::project
