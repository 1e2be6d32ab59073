// Comprehensions: `for` with generators and filters becomes one Python list
// comprehension, or a dict comprehension with `into: %{}`.
#include "codegen/emit/comprehensions.h"

#include <map>
#include <set>

#include "codegen/emit/builtins.h"
#include "codegen/emit/expressions.h"
#include "codegen/emit/patterns.h"
#include "codegen/emit/python_names.h"
#include "codegen/emit/statements.h"
#include "codegen/emit/strings.h"
#include "codegen/scope.h"
#include "codegen/state.h"
#include "codegen/text.h"

namespace pel::codegen {

using ast::Call;
using ast::Term;

namespace {

constexpr std::string_view kNoGenerator = "for requires at least one `pattern <- enumerable`";

// The parts of a `for` call: its items in order, its body and its collector.
struct ForParts {
    std::vector<const Term*> items;
    const Term* body = nullptr;
    const Term* collector = nullptr;
};

Result<ForParts> read_for(const Codegen& cg, const Call& call) {
    ForParts parts;
    for (const Term& arg : call.args) {
        const ast::Pair* pair = arg.as<ast::Pair>();
        if (!pair) {
            parts.items.push_back(&arg);
        } else if (pair->key == "do") {
            parts.body = pair->value.get();
        } else if (pair->key == "into") {
            parts.collector = pair->value.get();
        } else {
            return cg.error(call.span, "for does not take " + pair->key + ": (LDR-0020)");
        }
    }
    if (!parts.body) return cg.error(call.span, "for requires a do: body (LDR-0020-R001)");
    if (ast::block_items(*parts.body).size() != 1) {
        return cg.error(call.span, "a for body must be a single expression (LDR-0020-R001)");
    }
    return parts;
}

// Python refuses a bare lambda as the iterable of a comprehension's `for` clause.
std::string iterable_text(std::string text) {
    if (is_lambda_text(text)) return "(" + text + ")";
    return text;
}

// A source that is a map by its form: iterating it yields its {key, value} pairs, not its keys.
bool is_map_source(const Term& source) {
    const Call* update = source.call_named("%map_update%");
    return source.is<ast::Map>() || (update && update->args.size() == 2);
}

// A source that is a list by its form, never a map.
bool is_list_source(const Term& source) {
    if (source.is<ast::List>()) return true;
    const Call* call = source.as<Call>();
    return call && call->args.size() == 2 && (call->is_named("..") || call->is_named("++"));
}

// A {key, value} pattern takes the pairs of a map, which only the running program may tell from a
// list of pairs.
bool takes_pairs(const Term& pattern) {
    const ast::Tuple* tuple = pattern.as<ast::Tuple>();
    return tuple && tuple->items.size() == 2;
}

// The text that a generator iterates.
std::string enumerable_text(Codegen& cg, const Term& pattern, const Term& source, std::string text) {
    if (is_map_source(source)) return iterable_text(std::move(text) + ".items()");
    if (!takes_pairs(pattern) || is_list_source(source)) return iterable_text(std::move(text));
    cg.record.helpers.insert("pairs");
    return "_pel_pairs(" + text + ")";
}

// Python makes every name that a comprehension binds its own from the comprehension's first clause on,
// while a clause that runs before the generator binding a name reads the enclosing variable of that
// name. Such a binding gets a Python name of its own (`own_names`), which the clauses after it read.
struct ComprehensionNames {
    Codegen& cg;
    Rebind<std::map<std::string, std::string>> own;
    std::set<std::string> bound;        // by the generators compiled so far
    std::set<std::string> outer_reads;  // enclosing variables read after the first enumerable

    explicit ComprehensionNames(Codegen& cg)
        : cg(cg), own(cg.scratch.own_names, std::map<std::string, std::string>{}) {}

    void note_reads(const Term& term) {
        std::set<std::string> reads;
        scope_reads(term, reads);
        for (const std::string& name : reads) {
            if (!bound.contains(name)) outer_reads.insert(name);
        }
    }

    // The Python name under which a generator binds the variable.
    std::string bind(const std::string& name) {
        bound.insert(name);
        if (!outer_reads.contains(name)) return variable_name(cg, name);
        auto [own_name, added] = cg.scratch.own_names.try_emplace(name);
        if (added) own_name->second = cg.scratch.temps[cg.fresh_tmp("v")];
        return own_name->second;
    }
};

// A variable written twice in one pattern is an equality test, as in function heads and `case`: the
// later binding becomes a condition, after the conditions that make both accesses valid.
void repeated_as_conditions(std::vector<std::pair<std::string, std::string>>& bindings, Lines& conditions) {
    std::map<std::string, std::string> first;
    std::vector<std::pair<std::string, std::string>> distinct;
    for (auto& [name, value] : bindings) {
        auto [seen, added] = first.try_emplace(name, value);
        if (added) {
            distinct.emplace_back(std::move(name), std::move(value));
            continue;
        }
        conditions.push_back(value + " == " + seen->second);
    }
    bindings = std::move(distinct);
}

// The clause texts of a comprehension, with the statements that its first enumerable needs.
struct ComprehensionClauses {
    Lines clauses;
    Lines hoisted;
    bool has_generator = false;
};

Status add_generator(Codegen& cg, const Call& call, const Call& generator, ComprehensionNames& names,
                     ComprehensionClauses& out) {
    const Term& pattern = generator.args[0];
    // The first enumerable runs before the comprehension, outside it.
    if (out.has_generator) names.note_reads(generator.args[1]);
    Lines pre;
    PEL_ASSIGN(std::string source, emit_expr(cg, generator.args[1], pre));
    std::string enumerable = enumerable_text(cg, pattern, generator.args[1], std::move(source));
    if (!out.has_generator) {
        out.hoisted = std::move(pre);
    } else if (!pre.empty()) {
        return cg.error(call.span, "for generators after the first must be simple expressions");
    }
    out.has_generator = true;
    const ast::Var* var = pattern.as<ast::Var>();
    if (var && var->name != "_") {
        std::string name = names.bind(hygienic_name(var->name, var->mark));
        out.clauses.push_back("for " + name + " in " + enumerable);
        return ok();
    }
    std::string item = cg.scratch.temps[cg.fresh_tmp("for")];
    out.clauses.push_back("for " + item + " in " + enumerable);
    if (var) return ok();
    Lines conditions;
    std::vector<std::pair<std::string, std::string>> bindings;
    PEL_TRY(comp_pattern(cg, pattern, item, conditions, bindings));
    repeated_as_conditions(bindings, conditions);
    if (!conditions.empty()) out.clauses.push_back("if " + join(conditions, " and "));
    if (bindings.empty()) return ok();
    Lines targets;
    Lines values;
    for (auto& [name, value] : bindings) {
        targets.push_back(names.bind(name));
        values.push_back(std::move(value));
    }
    out.clauses.push_back("for (" + join(targets, ", ") + ",) in [(" + join(values, ", ") + ",)]");
    return ok();
}

Result<ComprehensionClauses> compile_items(Codegen& cg, const Call& call, const ForParts& parts,
                                           ComprehensionNames& names) {
    ComprehensionClauses out;
    bool starts_with_filter = false;
    for (const Term* item : parts.items) {
        const Call* generator = item->call_named("<-");
        if (generator && generator->args.size() == 2) {
            PEL_TRY(add_generator(cg, call, *generator, names, out));
            continue;
        }
        if (!out.has_generator) starts_with_filter = true;
        names.note_reads(*item);
        Lines pre;
        PEL_ASSIGN(std::string condition, emit_bool_expr(cg, *item, pre));
        if (!pre.empty()) return cg.error(call.span, "for filters must be simple expressions");
        out.clauses.push_back("if " + condition);
    }
    if (!out.has_generator) return cg.error(call.span, std::string(kNoGenerator));
    // Python's comprehensions open with a `for` clause; a filter written first would make invalid Python.
    if (starts_with_filter) {
        return cg.error(call.span, "a for comprehension must start with a `pattern <- enumerable` generator");
    }
    return out;
}

// An expression of the body, which runs once per element and so cannot hoist statements.
Result<std::string> body_expr(Codegen& cg, const Call& call, const Term& term) {
    Lines pre;
    PEL_ASSIGN(std::string text, emit_expr(cg, term, pre));
    if (!pre.empty()) return cg.error(call.span, "a for body must be a simple expression");
    return text;
}

bool is_empty_map(const Term& term) {
    const ast::Map* map = term.as<ast::Map>();
    return map && map->entries.empty();
}

}  // namespace

Status emit_for(Codegen& cg, const Call& call, Mode mode, std::size_t index, Lines& out) {
    if (mode == Mode::Discard) {
        cg.record.warnings.push_back(
            cg.error(call.span,
                     "the comprehension's result is discarded; `for` builds a collection — for side "
                     "effects, walk the collection with a recursive function (LDR-0022-R004)"));
    }
    PEL_ASSIGN(ForParts parts, read_for(cg, call));
    ComprehensionNames names(cg);
    PEL_ASSIGN(ComprehensionClauses items, compile_items(cg, call, parts, names));
    const Term& body = ast::block_items(*parts.body).front();
    std::string clauses = join(items.clauses, " ");
    std::string value;
    if (!parts.collector) {
        PEL_ASSIGN(std::string element, body_expr(cg, call, body));
        value = "[" + element + " " + clauses + "]";
    } else if (!is_empty_map(*parts.collector)) {
        return cg.error(call.span, "into: supports %{} in this revision (LDR-0020-R003)");
    } else {
        const ast::Tuple* pair = body.as<ast::Tuple>();
        if (!pair || pair->items.size() != 2) {
            return cg.error(call.span, "into: %{} needs a {key, value} body (LDR-0020-R003)");
        }
        PEL_ASSIGN(std::string key, body_expr(cg, call, pair->items[0]));
        PEL_ASSIGN(std::string element, body_expr(cg, call, pair->items[1]));
        value = "{" + key + ": " + element + " " + clauses + "}";
    }
    for (std::string& line : items.hoisted) out.push_back(std::move(line));
    finish_value(cg, value, mode, index, out);
    return ok();
}

}  // namespace pel::codegen
