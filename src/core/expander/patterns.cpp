// The pattern matcher of `=` and `case` in macro bodies, and the guard splitter.
#include "expander/interpreter.h"

namespace pel::expander {
namespace {

using ast::Call;
using ast::Term;

bool match_all(std::span<const Term> patterns, std::span<const Value> values, Env& env) {
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        if (!match_pattern(patterns[i], values[i], env)) return false;
    }
    return true;
}

// `[a, b | rest]`: the parser ends the list with a `|` call.
bool match_list(const ast::List& pattern, const Value& value, Env& env) {
    const ListV* list = value->as<ListV>();
    if (!list) return false;
    std::span<const Term> patterns = pattern.items;
    std::span<const Value> items = list->items();
    const Call* bar = patterns.empty() ? nullptr : patterns.back().call_named("|");
    if (!bar || bar->args.size() != 2) {
        return patterns.size() == items.size() && match_all(patterns, items, env);
    }
    std::size_t n = patterns.size();
    if (items.size() < n) return false;
    return match_all(patterns.first(n - 1), items, env) && match_pattern(bar->args[0], items[n - 1], env) &&
           match_pattern(bar->args[1], list_tail(value, n), env);
}

Value atom_value(std::string name) { return make_node(ast::Atom{std::move(name)}); }

Value list_value(std::vector<Value> items) {
    return make_node(ListV{std::make_shared<const std::vector<Value>>(std::move(items)), 0});
}

// A tuple pattern also takes a keyword pair apart as {key, value} and a call
// as {name, [], args}.
bool match_tuple(const ast::Tuple& pattern, const Value& value, Env& env) {
    std::span<const Term> patterns = pattern.items;
    if (const TupleV* tuple = value->as<TupleV>()) {
        return patterns.size() == tuple->items.size() && match_all(patterns, tuple->items, env);
    }
    if (const PairV* pair = value->as<PairV>()) {
        return patterns.size() == 2 && match_pattern(patterns[0], atom_value(pair->key), env) &&
               match_pattern(patterns[1], pair->value, env);
    }
    const CallV* call = value->as<CallV>();
    const std::string* name = call ? call->name() : nullptr;
    if (!name || patterns.size() != 3) return false;
    return match_pattern(patterns[0], atom_value(*name), env) && match_pattern(patterns[1], list_value({}), env) &&
           match_pattern(patterns[2], list_value(call->args), env);
}

// Every pattern entry needs a value entry with an equal key whose value matches;
// extra value entries are allowed.
bool match_map(const ast::Map& pattern, const Value& value, Env& env) {
    const MapV* map = value->as<MapV>();
    if (!map) return false;
    if (pattern.entries.empty()) return true;
    for (const ast::MapEntry& entry : pattern.entries) {
        Value key = from_term(entry.key);
        bool found = false;
        for (const auto& [k, v] : map->entries) {
            if (equal(key, k) && match_pattern(entry.value, v, env)) {
                found = true;
                break;
            }
        }
        if (!found) return false;
    }
    return true;
}

// A keyword entry `key: pattern` takes apart an entry of the same key, as a keyword list's element.
bool match_pair(const ast::Pair& pattern, const Value& value, Env& env) {
    const PairV* pair = value->as<PairV>();
    return pair && pair->key == pattern.key && match_pattern(*pattern.value, pair->value, env);
}

bool match_pin(const Call& pin, const Value& value, const Env& env) {
    const ast::Var* var = pin.args.empty() ? nullptr : pin.args[0].as<ast::Var>();
    const Value* bound = var ? env.lookup(var->name) : nullptr;
    return bound && equal(*bound, value);
}

}  // namespace

bool match_pattern(const Term& pattern, const Value& value, Env& env) {
    if (const ast::Var* var = pattern.as<ast::Var>()) {
        if (var->name != "_") env.bind(var->name, value);
        return true;
    }
    if (const ast::List* list = pattern.as<ast::List>()) return match_list(*list, value, env);
    if (const ast::Tuple* tuple = pattern.as<ast::Tuple>()) return match_tuple(*tuple, value, env);
    if (const ast::Map* map = pattern.as<ast::Map>()) return match_map(*map, value, env);
    if (const ast::Pair* pair = pattern.as<ast::Pair>()) return match_pair(*pair, value, env);
    if (const Call* pin = pattern.call_named("^")) return match_pin(*pin, value, env);
    return equal(from_term(pattern), value);
}

std::pair<const Term*, const Term*> split_guard(const Term& term) {
    const Call* when = term.call_named("when");
    if (when && when->args.size() == 2) return {&when->args[0], &when->args[1]};
    return {&term, nullptr};
}

}  // namespace pel::expander
