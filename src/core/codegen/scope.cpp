// Scope analysis: read-only walks that say which variables a term binds and
// reads, the free variables of anonymous functions, and the numbered
// placeholders of captures. None of them fails: what they do not understand
// they walk through.
#include "codegen/scope.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "codegen/declarations.h"
#include "codegen/emit/sigils.h"
#include "codegen/names.h"

namespace pel::codegen {

using ast::Call;
using ast::Term;

namespace {

// The value of the `do` section of a call, when it is a call itself (the clauses of `cond`).
const Call* do_clauses(const Call& call) {
    const Term* section = Term::keyword_arg(call.args, "do");
    return section ? section->as<Call>() : nullptr;
}

// A head element of a `->` clause, split into its pattern and its guard.
struct ClauseHead {
    const Term* pattern;
    const Term* guard;
};

ClauseHead clause_head(const Term& element) {
    const Call* when = element.call_named("when");
    if (when && when->args.size() == 2) return {&when->args[0], &when->args[1]};
    return {&element, nullptr};
}

bool is_function_capture(const Call& call) {
    if (call.args.size() != 1) return false;
    const Call* slash = call.args[0].call_named("/");
    return slash && slash->args.size() == 2 && slash->args[1].is<ast::Int>();
}

// Each embedded expression of a plain sigil or `$python` body; one that does not parse is skipped.
void splice_reads(const std::string& body, std::set<std::string>& names) {
    for (const SplicePart& part : split_splices(body)) {
        if (part.kind != SplicePart::Kind::Splice) continue;
        Result<Term> parsed = parse_splice_expr("<lint>", part.text);
        if (parsed.ok()) scope_reads(*parsed, names);
    }
}

// Names are compared as views: a view tells most names apart by their length alone.
void reads_of_named_call(const Call& call, std::string_view name, std::set<std::string>& names) {
    const std::vector<Term>& args = call.args;
    if ((name == "=" || name == "<-") && args.size() == 2) {
        pattern_pin_reads(args[0], names);
        scope_reads(args[1], names);
        return;
    }
    if (name == "->" && args.size() == 2) {
        if (const ast::List* heads = args[0].as<ast::List>()) {
            for (const Term& element : heads->items) {
                ClauseHead head = clause_head(element);
                pattern_pin_reads(*head.pattern, names);
                if (head.guard) scope_reads(*head.guard, names);
            }
        } else {
            scope_reads(args[0], names);
        }
        scope_reads(args[1], names);
        return;
    }
    if (name == "fn") {
        names.merge(fn_free_vars(args));
        return;
    }
    if (name == "&" && is_function_capture(call)) return;
    if (name == "cond") {
        const Call* clauses = do_clauses(call);
        if (!clauses) return;
        for (const Term& clause : clauses->args) {
            const Call* arrow = clause.as<Call>();
            if (!arrow) continue;
            // The conditions are expressions here, not patterns.
            for (const Term& arg : arrow->args) scope_reads(arg, names);
        }
        return;
    }
    if (name == "$python" || name.starts_with("~")) {
        for (const Term& arg : args) {
            if (std::optional<std::string> body = Term::as_plain_str(arg)) {
                splice_reads(*body, names);
            } else {
                scope_reads(arg, names);
            }
        }
        return;
    }
    for (const Term& arg : args) scope_reads(arg, names);
}

// Calls `on_pattern` with each pattern of a body that binds names, in the order of the tree.
template <class OnPattern>
void for_each_binding_pattern(const Term& term, OnPattern& on_pattern) {
    const Call* call = term.as<Call>();
    const std::string* name = call ? call->name() : nullptr;
    if (!name) {
        any_child(term, [&](const Term& child) {
            for_each_binding_pattern(child, on_pattern);
            return false;
        });
        return;
    }
    const std::vector<Term>& args = call->args;
    std::string_view callee = *name;
    if ((callee == "=" || callee == "<-") && args.size() == 2) {
        on_pattern(args[0]);
        for_each_binding_pattern(args[1], on_pattern);
        return;
    }
    if (callee == "->" && args.size() == 2) {
        if (const ast::List* heads = args[0].as<ast::List>()) {
            for (const Term& element : heads->items) on_pattern(*clause_head(element).pattern);
        }
        for_each_binding_pattern(args[1], on_pattern);
        return;
    }
    if (callee == "fn" || callee == "quote") return;
    if (callee == "cond") {
        const Call* clauses = do_clauses(*call);
        if (!clauses) return;
        // A condition is an expression, not a pattern, but a match inside it binds like any other.
        for (const Term& clause : clauses->args) {
            const Call* arrow = clause.as<Call>();
            if (!arrow) continue;
            for (const Term& part : arrow->args) for_each_binding_pattern(part, on_pattern);
        }
        return;
    }
    for (const Term& arg : args) for_each_binding_pattern(arg, on_pattern);
}

// A search, in the order the code runs, for the first read of a watched name that nothing before it
// can have bound.
struct EarlyReadSearch {
    const std::set<std::string>& watched;
    // The body restarts at a tail self-call, and a pass keeps what the passes before it bound: code
    // inside a branch may first run after bindings that follow it in the text, and a clause may read
    // what another clause bound.
    bool loop;
    // In a loop, sorted by name: how many clauses bind each name that a clause's body binds and its
    // parameters do not, the only names of a clause whose binding by another the search asks about.
    std::vector<std::pair<std::string_view, std::size_t>> body_binders;
    const ClauseBinds* clause_binds = nullptr;  // of the clause being walked
    std::optional<EarlyRead> found;

    std::size_t* binders_of(std::string_view name) {
        auto it = std::lower_bound(body_binders.begin(), body_binders.end(), name,
                                   [](const auto& entry, std::string_view key) { return entry.first < key; });
        return it != body_binders.end() && it->first == name ? &it->second : nullptr;
    }
    void count_body_binders(std::span<const ClauseBinds> binds) {
        for (const ClauseBinds& clause : binds) {
            for (const std::string& name : clause.body) {
                if (!clause.params.contains(name)) body_binders.emplace_back(name, 0);
            }
        }
        if (body_binders.empty()) return;
        std::sort(body_binders.begin(), body_binders.end());
        body_binders.erase(std::unique(body_binders.begin(), body_binders.end()), body_binders.end());
        for (const ClauseBinds& clause : binds) {
            for (const std::string& name : clause.params) {
                if (std::size_t* count = binders_of(name)) ++*count;
            }
            for (const std::string& name : clause.body) {
                std::size_t* count = binders_of(name);
                if (count && !clause.params.contains(name)) ++*count;
            }
        }
    }
    // A watched name that the captures leave is bound by a clause: by another than the one walked,
    // unless only that clause's body binds it.
    bool bound_on_an_earlier_pass(const std::string& python, std::size_t depth) {
        if (!loop) return false;
        if (depth > 0 || !clause_binds->binds(python)) return true;
        std::size_t* count = binders_of(python);
        return count && *count > 1;
    }
};

// The names that code reads before it binds them, found by walking it in the order it runs with the
// names bound so far. A binding inside a branch (a clause, an `if` section, the right operand of
// `and`/`or`) holds only within it, and a comprehension's pattern bindings only within the
// comprehension; what runs whenever the form runs (the first condition of a `cond`, the items of a
// `with` up to its first generator's value, the first enumerable of a comprehension) binds for the
// code after the form. A search for early reads keeps every binding, as one that may have run.
struct FreeReads {
    std::set<std::string>* free = nullptr;
    EarlyReadSearch* search = nullptr;
    std::set<std::string> bound;
    // In binding order, so that a branch can take back its own; a search keeps every binding and
    // records none.
    std::vector<std::string> added;
    std::size_t depth = 0;  // the branches around the code being walked
    Span at;                // the innermost call around it that has a position

    std::size_t mark() const { return added.size(); }
    void restore(std::size_t to) {
        for (; added.size() > to; added.pop_back()) bound.erase(added.back());
    }

    void name(const std::string& python, bool by_fn = false) {
        if (bound.contains(python)) return;
        if (free) free->insert(python);
        if (!search || search->found || !search->watched.contains(python)) return;
        if (search->bound_on_an_earlier_pass(python, depth)) return;
        search->found = EarlyRead{python, at, by_fn};
    }
    void names(const std::set<std::string>& read, bool by_fn = false) {
        for (const std::string& python : read) name(python, by_fn);
    }
    void bind(const std::set<std::string>& binds) {
        for (const std::string& python : binds) {
            if (bound.insert(python).second && !search) added.push_back(python);
        }
    }
    // A pin reads the value from before the match. A name that nothing has bound before and that the
    // same patterns bind (`own`) is compared with their capture instead, which is no early read.
    void pins(const std::set<std::string>& read, const std::set<std::string>& own) {
        for (const std::string& python : read) {
            if (!search || !own.contains(python)) name(python);
        }
    }
    // The patterns of one match or clause head: every pin, then the bindings.
    template <class Patterns, class PatternOf>
    void patterns(const Patterns& items, PatternOf pattern_of) {
        std::set<std::string> read;
        std::set<std::string> binds;
        for (const auto& item : items) {
            const Term& pattern = pattern_of(item);
            pattern_pin_reads(pattern, read);
            pattern_binds(pattern, binds);
        }
        pins(read, binds);
        bind(binds);
    }
    void pattern(const Term& single) {
        patterns(std::array{&single}, [](const Term* item) -> const Term& { return *item; });
    }
    void match(const Term& left, const Term& value) {
        read(value);
        pattern(left);
    }
    // Clause heads: the patterns, then the guards, which see their bindings.
    void head(std::span<const Term> heads) {
        patterns(heads, [](const Term& element) -> const Term& { return *clause_head(element).pattern; });
        for (const Term& element : heads) {
            if (const Term* guard = clause_head(element).guard) read(*guard);
        }
    }
    void branch(const Term& term) {
        auto inside = enter(depth, depth + 1);
        std::size_t before = mark();
        read(term);
        restore(before);
    }
    void clause(const Call& arrow) {
        auto inside = enter(depth, depth + 1);
        std::size_t before = mark();
        if (const ast::List* heads = arrow.args[0].as<ast::List>()) {
            head(heads->items);
        } else {
            read(arrow.args[0]);
        }
        read(arrow.args[1]);
        restore(before);
    }

    void read(const Term& term);
    void read_call(const Call& call, std::string_view callee);
    void read_cond(const Call& call);
    void read_with(const Call& call);
    void read_for(const Call& call);
};

void FreeReads::read(const Term& term) {
    if (const ast::Var* var = term.as<ast::Var>()) {
        if (var->name != "_" && !var->name.starts_with("&")) name(hygienic_name(var->name, var->mark));
        return;
    }
    if (const ast::Pair* pair = term.as<ast::Pair>()) {
        // The sections of a do-block are branches.
        bool section = pair->key == "do" || pair->key == "else" || pair->key == "rescue" || pair->key == "after";
        return section ? branch(*pair->value) : read(*pair->value);
    }
    const Call* call = term.as<Call>();
    auto here = enter(at, call && call->span.line ? call->span : at);
    if (const std::string* callee = call ? call->name() : nullptr) return read_call(*call, *callee);
    any_child(term, [&](const Term& child) {
        read(child);
        return false;
    });
}

void FreeReads::read_call(const Call& call, std::string_view callee) {
    const std::vector<Term>& args = call.args;
    if ((callee == "=" || callee == "<-") && args.size() == 2) return match(args[0], args[1]);
    if (callee == "->" && args.size() == 2) return clause(call);
    if ((callee == "and" || callee == "or") && args.size() == 2) {
        read(args[0]);
        return branch(args[1]);
    }
    if (callee == "cond") return read_cond(call);
    if (callee == "with") return read_with(call);
    if (callee == "for") return read_for(call);
    // An anonymous function reads its free names when it is made; splices and captures bind nothing.
    if (callee == "fn" || callee == "&" || callee == "$python" || callee.starts_with("~")) {
        std::set<std::string> reads;
        reads_of_named_call(call, callee, reads);
        return names(reads, callee == "fn" || callee == "&");
    }
    for (const Term& arg : args) read(arg);
}

// The conditions run one after another, each clause's body only after its own; only the first
// condition runs whenever the `cond` does.
void FreeReads::read_cond(const Call& call) {
    const Call* clauses = do_clauses(call);
    if (!clauses) return;
    std::size_t before = mark();
    std::optional<Rebind<std::size_t>> later;
    for (const Term& clause : clauses->args) {
        const Call* arrow = clause.as<Call>();
        if (!arrow || arrow->args.empty()) continue;
        for (std::size_t i = 0; i + 1 < arrow->args.size(); ++i) read(arrow->args[i]);
        if (!later) {
            before = mark();
            later.emplace(depth, depth + 1);
        }
        branch(arrow->args.back());
    }
    restore(before);
}

// The items bind for the items after them and the body. What runs up to the first generator's value
// runs whenever the `with` does and binds for the code after it; the `else` clauses run without the
// rest.
void FreeReads::read_with(const Call& call) {
    std::size_t before = mark();
    std::optional<Rebind<std::size_t>> later;  // past the first generator's value, nothing is sure to run
    for (const Term& arg : call.args) {
        if (arg.is<ast::Pair>()) continue;
        const Call* generator = arg.call_named("<-");
        if (!later && generator && generator->args.size() == 2) {
            read(generator->args[1]);
            before = mark();
            later.emplace(depth, depth + 1);
            pattern(generator->args[0]);
            continue;
        }
        read(arg);
    }
    if (!later) before = mark();
    if (const Term* body = Term::keyword_arg(call.args, "do")) branch(*body);
    restore(before);
    if (const Term* fallback = Term::keyword_arg(call.args, "else")) branch(*fallback);
}

// A comprehension's bindings are its own; its first enumerable runs before it, whenever it runs.
void FreeReads::read_for(const Call& call) {
    std::size_t before = mark();
    std::optional<Rebind<std::size_t>> inside;  // the comprehension's clauses may never run
    for (const Term& arg : call.args) {
        const Call* generator = arg.call_named("<-");
        if (!inside && generator && generator->args.size() == 2) {
            read(generator->args[1]);
            before = mark();
            inside.emplace(depth, depth + 1);
            pattern(generator->args[0]);
            continue;
        }
        if (!inside && !arg.is<ast::Pair>()) inside.emplace(depth, depth + 1);
        read(arg);
    }
    restore(before);
}

// The number of a placeholder variable's name ("&12" gives 12): digits after an optional "+",
// 0 when they do not read as one unsigned number.
std::uint64_t placeholder_number(std::string_view name) {
    if (name.size() < 2 || name.front() != '&') return 0;
    std::string_view digits = name.substr(1);
    if (digits.starts_with("+")) digits.remove_prefix(1);
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return 0;
    return value;
}

void rename_placeholders_in_place(Term& term) {
    if (ast::Var* var = term.as<ast::Var>()) {
        if (!var->name.starts_with("&")) return;
        // A placeholder stands for a position, not a name: the capture's parameters
        // carry no hygiene mark, so a capture that a macro quoted must not keep one.
        var->name = "_pel_cap" + var->name.substr(1);
        var->mark.reset();
        return;
    }
    if (ast::Str* str = term.as<ast::Str>()) {
        for (ast::StrPart& part : str->parts) {
            if (ast::Interp* interp = std::get_if<ast::Interp>(&part)) rename_placeholders_in_place(*interp->expr);
        }
    } else if (ast::List* list = term.as<ast::List>()) {
        for (Term& item : list->items) rename_placeholders_in_place(item);
    } else if (ast::Tuple* tuple = term.as<ast::Tuple>()) {
        for (Term& item : tuple->items) rename_placeholders_in_place(item);
    } else if (ast::Map* map = term.as<ast::Map>()) {
        for (ast::MapEntry& entry : map->entries) {
            rename_placeholders_in_place(entry.key);
            rename_placeholders_in_place(entry.value);
        }
    } else if (ast::Pair* pair = term.as<ast::Pair>()) {
        rename_placeholders_in_place(*pair->value);
    } else if (Call* call = term.as<Call>()) {
        if (ast::Dot* dot = std::get_if<ast::Dot>(&call->callee)) rename_placeholders_in_place(*dot->base);
        if (ast::Apply* apply = std::get_if<ast::Apply>(&call->callee)) rename_placeholders_in_place(*apply->fn);
        for (Term& arg : call->args) rename_placeholders_in_place(arg);
    }
}

}  // namespace

void collect_vars(const Term& pattern, std::set<std::string>& names) {
    if (const ast::Var* var = pattern.as<ast::Var>()) {
        if (!var->name.starts_with("_")) names.insert(var->name);
    } else if (const ast::List* list = pattern.as<ast::List>()) {
        for (const Term& item : list->items) collect_vars(item, names);
    } else if (const ast::Tuple* tuple = pattern.as<ast::Tuple>()) {
        for (const Term& item : tuple->items) collect_vars(item, names);
    } else if (const ast::Map* map = pattern.as<ast::Map>()) {
        for (const ast::MapEntry& entry : map->entries) collect_vars(entry.value, names);
    } else if (const Call* call = pattern.as<Call>()) {
        for (const Term& arg : call->args) collect_vars(arg, names);
    }
}

void pattern_pin_reads(const Term& pattern, std::set<std::string>& names) {
    if (const ast::Pair* pair = pattern.as<ast::Pair>()) return pattern_pin_reads(*pair->value, names);
    if (const ast::Map* map = pattern.as<ast::Map>()) {
        for (const ast::MapEntry& entry : map->entries) {
            pattern_pin_reads(entry.key, names);
            pattern_pin_reads(entry.value, names);
        }
        return;
    }
    const std::vector<Term>* items = nullptr;
    if (const ast::List* list = pattern.as<ast::List>()) items = &list->items;
    if (const ast::Tuple* tuple = pattern.as<ast::Tuple>()) items = &tuple->items;
    if (const Call* call = pattern.as<Call>()) {
        if (call->is_named("^")) {
            for (const Term& arg : call->args) scope_reads(arg, names);
            return;
        }
        items = &call->args;
    }
    if (!items) return;
    for (const Term& item : *items) pattern_pin_reads(item, names);
}

void scope_reads(const Term& term, std::set<std::string>& names) {
    if (const ast::Var* var = term.as<ast::Var>()) {
        if (var->name != "_" && !var->name.starts_with("&")) names.insert(hygienic_name(var->name, var->mark));
        return;
    }
    const Call* call = term.as<Call>();
    const std::string* name = call ? call->name() : nullptr;
    if (name) return reads_of_named_call(*call, *name, names);
    // Dotted and applied targets, then arguments; and the parts of every other term.
    any_child(term, [&](const Term& child) {
        scope_reads(child, names);
        return false;
    });
}

void scope_binders(const Term& term, std::set<std::string>& names, std::map<std::string, std::size_t>& counts) {
    auto bind = [&](const Term& pattern) {
        std::set<std::string> binds;
        pattern_binds(pattern, binds);
        for (const std::string& name : binds) ++counts[name];
        names.merge(binds);
    };
    for_each_binding_pattern(term, bind);
}

void sequential_binds(const Term& term, std::set<std::string>& names) {
    const Call* call = term.as<Call>();
    if (call && (call->is_named("fn") || call->is_named("quote"))) return;
    if (call && call->is_named("=") && call->args.size() == 2) {
        pattern_binds(call->args[0], names);
        sequential_binds(call->args[1], names);
        return;
    }
    if (call && call->is_named("try")) {
        const Term* rescue = Term::keyword_arg(call->args, "rescue");
        const Call* section = rescue ? rescue->as<Call>() : nullptr;
        for (std::size_t i = 0; section && i < section->args.size(); ++i) {
            const Call* arrow = section->args[i].call_named("->");
            const ast::List* heads = arrow && !arrow->args.empty() ? arrow->args[0].as<ast::List>() : nullptr;
            if (!heads) continue;
            for (const Term& head : heads->items) pattern_binds(head, names);
        }
    }
    any_child(term, [&](const Term& child) {
        sequential_binds(child, names);
        return false;
    });
}

std::set<std::string> fn_free_vars(std::span<const Term> clauses) {
    std::set<std::string> free;
    for (const Term& clause : clauses) {
        const Call* arrow = clause.as<Call>();
        if (!arrow || arrow->args.size() != 2) continue;
        FreeReads walk;
        walk.free = &free;
        if (const ast::List* heads = arrow->args[0].as<ast::List>()) walk.head(heads->items);
        walk.read(arrow->args[1]);
    }
    return free;
}

std::optional<EarlyRead> first_early_read(std::span<const Clause> clauses, std::span<const ClauseBinds> binds,
                                          std::span<const std::string> captures, const std::set<std::string>& locals,
                                          bool loop, Span at) {
    EarlyReadSearch search{locals, loop, {}, nullptr, std::nullopt};
    if (loop) {
        // In a loop, a clause can read early only a name that its body alone binds.
        search.count_body_binders(binds);
        auto alone = [](const auto& entry) { return entry.second == 1; };
        if (std::none_of(search.body_binders.begin(), search.body_binders.end(), alone)) return std::nullopt;
    }
    FreeReads walk;
    walk.search = &search;
    walk.at = at;
    walk.bound.insert(captures.begin(), captures.end());
    for (std::size_t i = 0; i < clauses.size() && !search.found; ++i) {
        const Clause& clause = clauses[i];
        search.clause_binds = &binds[i];
        // A clause that can read no watched name early need not be walked; outside a loop, the clauses
        // after it see what it binds. In a loop, the only names that may be are those its body alone
        // binds: the others are captured, parameters, or bound by another clause on an earlier pass.
        const std::set<std::string>& suspects = loop ? binds[i].body : locals;
        bool candidate = std::any_of(suspects.begin(), suspects.end(), [&](const std::string& name) {
            return !walk.bound.contains(name) && !binds[i].params.contains(name) &&
                   !search.bound_on_an_earlier_pass(name, 0);
        });
        if (!candidate) {
            if (!loop) walk.bind(binds[i].params);
            if (!loop) walk.bind(binds[i].body);
            continue;
        }
        std::set<std::string> pinned;
        for (const Term& param : clause.params) pattern_pin_reads(param, pinned);
        walk.pins(pinned, binds[i].params);
        walk.bind(binds[i].params);
        if (clause.guard) walk.read(*clause.guard);
        walk.read(clause.body);
    }
    return std::move(search.found);
}

std::uint64_t max_placeholder(const Term& term) {
    if (const ast::Var* var = term.as<ast::Var>()) return placeholder_number(var->name);
    std::uint64_t most = 0;
    any_child(term, [&](const Term& child) {
        most = std::max(most, max_placeholder(child));
        return false;
    });
    return most;
}

Term rename_placeholders(const Term& term) {
    Term copy = term;
    rename_placeholders_in_place(copy);
    return copy;
}

bool names_function_by_arity(const Call& call) {
    if (!call.is_named("&") || call.args.size() != 1) return false;
    const Call* slash = call.args[0].call_named("/");
    if (!slash || slash->args.size() != 2 || !slash->args[1].is<ast::Int>()) return false;
    if (slash->args[0].is<ast::Atom>()) return true;
    const ast::Var* target = slash->args[0].as<ast::Var>();
    return target && !target->name.starts_with("&");
}

}  // namespace pel::codegen
