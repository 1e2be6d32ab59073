/*
 * Turns syntax trees back into source text. TermPrinter visits each node variant and hands calls
 * to print_call, and print_named_call then picks a layout for the call: sigil, statement block,
 * struct or map update, infix or prefix operator, attribute, do-block form, or a plain call with
 * parenthesized arguments. Parentheses are decided by the Place passed to print_at or
 * print_leading, which consult needs_parens; print_wrapped then either visits the term directly or
 * wraps it and starts a fresh TermPrinter. The before_do flag follows a Place's do_next down to
 * the last operand, so a term that would take a following `do` is wrapped. All output is appended
 * to one caller-owned string.
 */
#include "printer/printer.h"

#include <array>
#include <utility>

#include "printer/internal.h"

namespace pel::printer {

namespace {

using ast::Call;
using ast::Term;

// Uses print_args with its default Place, so each argument is still weighed against whether a
// comma follows it.
void print_call_args(const Call& call, int level, std::string& out) {
    out += '(';
    print_args(call.args, level, out);
    out += ')';
}

// These names are printed directly before their single operand; only the word operators get a
// separating space, e.g. `-x` but `not x`.
bool is_prefix_operator(std::string_view name) {
    return name == "&" || name == "-" || name == "^" || name == "not" || name == "await";
}

// The `key: value` pairs of a struct or an update, which must stay pairs: a value that the next
// pair's comma would join is put in parentheses instead.
void print_field_pairs(const ast::List& pairs, int level, std::string& out) {
    // Items that are not Pairs print as whole terms; comma_next is true for every pair but the
    // last, so with three pairs only the third value is printed as if nothing followed it.
    for (std::size_t i = 0; i < pairs.items.size(); ++i) {
        if (i > 0) out += ", ";
        const Term& item = pairs.items[i];
        const ast::Pair* pair = item.as<ast::Pair>();
        if (!pair) {
            print_term(item, level, out);
            continue;
        }
        out += pair->key;
        out += ": ";
        print_at(*pair->value, level, out, Place{2, kNoOperator, i + 1 < pairs.items.size()});
    }
}

// `%Alias{...}`, `%Alias{base | ...}` and `%{base | ...}`; false when the call
// lacks an argument that the layout reads, so it prints as a plain call.
bool print_struct_form(std::string_view name, const Call& call, int level, std::string& out) {
    // Argument layouts: `%struct%` takes (alias, pairs), `%map_update%` (base, pairs),
    // `%struct_update%` (alias, base, pairs); e.g. `%struct_update%` with those three arguments
    // prints `%Alias{base | k: v}`.
    bool is_struct = name == "%struct%";
    bool is_struct_update = name == "%struct_update%";
    if (!is_struct && !is_struct_update && name != "%map_update%") return false;
    std::size_t needed = is_struct_update ? 3 : 2;
    if (call.args.size() < needed) return false;

    out += '%';
    std::size_t next = 0;
    // A map update has no alias, so next stays 0 and the base is args[0].
    if (name != "%map_update%") print_term(call.args[next++], level, out);
    out += '{';
    if (!is_struct) {
        // The base is read above `|`, which then starts the pairs.
        print_leading(call.args[next++], level, out, Place{2, 1});
        out += " | ";
    }
    // A pairs argument that is not a List leaves the braces empty.
    if (const ast::List* pairs = call.args[next].as<ast::List>()) print_field_pairs(*pairs, level, out);
    out += '}';
    return true;
}

void print_named_call(const std::string& name, const Call& call, int level, std::string& out, bool before_do) {
    // A sigil's body is its first argument only when that argument is a Str; otherwise
    // append_sigil receives nullptr.
    if (name.starts_with('~') || name == "$python") {
        append_sigil(out, name, call.args.empty() ? nullptr : call.args[0].as<ast::Str>(), level);
        return;
    }
    // Block statements print one per line at the same level; an empty block prints nothing.
    if (name == "__block__") {
        for (std::size_t i = 0; i < call.args.size(); ++i) {
            if (i > 0) append_newline(out, level);
            print_term(call.args[i], level, out);
        }
        return;
    }
    if (print_struct_form(name, call, level, out)) return;
    // Only calls with exactly two arguments are tried as infix operators; an operator name with
    // another argument count falls through to the later forms.
    if (const Operator* op = call.args.size() == 2 ? operator_named(name) : nullptr) {
        const Term& left = call.args[0];
        const Term& right = call.args[1];
        // Only the right operand gets before_do, since it is the one printed directly before a
        // following `do`.
        print_wrapped(left, level, out, operand_wrapped(left, *op, Place{0, op->level}));
        out += ' ';
        out += name;
        out += ' ';
        Place right_place{right_bound(*op), kNoOperator, false, before_do};
        print_wrapped(right, level, out, operand_wrapped(right, *op, right_place), before_do);
        return;
    }
    if (call.args.size() == 1 && is_prefix_operator(name)) {
        out += name;
        if (name == "not" || name == "await") out += ' ';
        const Term& operand = call.args[0];
        // The operand is wrapped when the prefix rule asks for it, or when a `do` follows and the
        // operand would take it.
        bool wrap = prefix_operand_wrapped(name, operand) || (before_do && takes_following_do(operand));
        print_wrapped(operand, level, out, wrap, before_do);
        return;
    }
    if (name.starts_with('@')) {
        out += name;
        // The expanded `pel>` lines that the expander hands an `@example` are no source text.
        std::span<const Term> args = call.args;
        // If dropping the doctest expressions leaves no arguments, only the attribute name is
        // printed, e.g. `@example`.
        if (!args.empty() && args.back().call_named(ast::doctest_expressions)) args = args.first(args.size() - 1);
        if (args.empty()) return;
        out += ' ';
        print_args(args, level, out, Place{0, kNoOperator, false, before_do});
        return;
    }
    // The block layout requires a `do` keyword argument; a block name without one prints as a
    // plain call.
    if (is_block_name(name) && Term::keyword_arg(call.args, "do")) {
        print_block_form(name, call, level, out);
        return;
    }
    out += name;
    print_call_args(call, level, out);
}

}  // namespace

// Three callee kinds: a name, an Apply printed as `f.(args)`, and a Dot printed as `base.name` or
// `base.name(args)`.
void print_call(const Call& call, int level, std::string& out, bool before_do) {
    if (const std::string* name = call.name()) {
        print_named_call(*name, call, level, out, before_do);
        return;
    }
    if (const ast::Apply* apply = std::get_if<ast::Apply>(&call.callee)) {
        print_wrapped(*apply->fn, level, out, postfix_base_wrapped(*apply->fn));
        out += '.';
        print_call_args(call, level, out);
        return;
    }
    const ast::Dot& dot = std::get<ast::Dot>(call.callee);
    print_wrapped(*dot.base, level, out, postfix_base_wrapped(*dot.base));
    out += '.';
    out += dot.name;
    // is_call separates a field access `a.b` from a call `a.b()`.
    if (dot.is_call) print_call_args(call, level, out);
}

namespace {

// Keys and values are read above `=`, `::` and `|`.
void print_map(const ast::Map& map, int level, std::string& out) {
    // Atom keys that are plain names use the `key: value` shorthand; other keys use `=>`, e.g.
    // `%{ok: 1, "a" => 2}`.
    out += "%{";
    for (std::size_t i = 0; i < map.entries.size(); ++i) {
        if (i > 0) out += ", ";
        const ast::MapEntry& entry = map.entries[i];
        const ast::Atom* key = entry.key.as<ast::Atom>();
        if (key && is_name(key->name)) {
            out += key->name;
            out += ": ";
        } else {
            // print_leading always wraps a Pair key, so it cannot be read as a shorthand entry.
            print_leading(entry.key, level, out, Place{2});
            out += " => ";
        }
        print_at(entry.value, level, out, Place{2, kNoOperator, i + 1 < map.entries.size()});
    }
    out += '}';
}

// The items of a list or tuple, read above `=`, `::` and `|`; an item `h | t` is a tail, read the
// same way on both sides of its `|`.
void print_items(std::span<const Term> items, int level, std::string& out) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ", ";
        bool comma_next = i + 1 < items.size();
        const Term& item = items[i];
        // An item counts as a tail only when it is a `|` call with exactly two arguments; anything
        // else prints as an ordinary item.
        const Call* tail = item.call_named("|");
        if (!tail || tail->args.size() != 2) {
            print_at(item, level, out, Place{2, kNoOperator, comma_next});
            continue;
        }
        const Operator& bar = *operator_named("|");
        // The head is placed at the bar's own level and the tail carries comma_next, so `[a, b |
        // t]` round-trips without extra parentheses.
        print_wrapped(tail->args[0], level, out, operand_wrapped(tail->args[0], bar, Place{2, bar.level}));
        out += " | ";
        print_wrapped(tail->args[1], level, out,
                      operand_wrapped(tail->args[1], bar, Place{2, kNoOperator, comma_next}));
    }
}

// A visitor over Term::node; before_do defaults to false, so print_term and wrapped terms never
// add parentheses because of a `do`.
struct TermPrinter {
    int level;
    std::string& out;
    bool before_do = false;

    void operator()(const ast::Int& v) { append_int(out, v.value); }
    void operator()(const ast::Float& v) { append_float(out, v.value); }
    void operator()(const ast::Bool& v) { out += v.value ? "true" : "false"; }
    void operator()(const ast::Nil&) { out += "nil"; }
    void operator()(const ast::Str& v) { append_str(out, v, level); }
    void operator()(const ast::Atom& v) { append_atom(out, v.name); }
    void operator()(const ast::PyRef& v) { append_pyref(out, v); }
    // A marked name is written as text reads it back ("ok__pel3?"); a capture's placeholder is its
    // argument's position whatever its mark, and "&1__pel3" would read as `&1` followed by a name.
    void operator()(const ast::Var& v) {
        if (v.mark && !v.name.starts_with('&')) {
            out += ast::marked_name_text(v.name, *v.mark);
        } else {
            out += v.name;
        }
    }
    void operator()(const ast::Alias& v) {
        // Segments are joined with dots, e.g. {"Foo", "Bar"} prints `Foo.Bar`.
        for (std::size_t i = 0; i < v.segments.size(); ++i) {
            if (i > 0) out += '.';
            out += v.segments[i];
        }
    }
    void operator()(const ast::List& v) {
        out += '[';
        print_items(v.items, level, out);
        out += ']';
    }
    void operator()(const ast::Tuple& v) {
        out += '{';
        print_items(v.items, level, out);
        out += '}';
    }
    void operator()(const ast::Map& v) { print_map(v, level, out); }
    // What follows the pair is the place's to weigh, by the whole pair.
    void operator()(const ast::Pair& v) {
        out += v.key;
        out += ": ";
        // comma_next is false because the Place that printed the whole pair already weighed what
        // follows it.
        print_at(*v.value, level, out, Place{2, kNoOperator, false, before_do});
    }
    void operator()(const Call& v) { print_call(v, level, out, before_do); }
};

}  // namespace

// Each term gets a copy of place with comma_next recomputed; do_next survives only on the last
// term, e.g. three arguments under a `do` give false, false, true.
void print_args(std::span<const Term> terms, int level, std::string& out, Place place) {
    for (std::size_t i = 0; i < terms.size(); ++i) {
        if (i > 0) out += ", ";
        Place at = place;
        at.comma_next = i + 1 < terms.size();
        at.do_next = place.do_next && !at.comma_next;
        print_at(terms[i], level, out, at);
    }
}

void print_wrapped(const Term& term, int level, std::string& out, bool wrap, bool before_do) {
    if (!wrap) {
        // Unwrapped terms keep before_do; inside parentheses a following `do` cannot attach, so
        // print_term restarts without it.
        std::visit(TermPrinter{level, out, before_do}, term.node);
        return;
    }
    out += '(';
    print_term(term, level, out);
    out += ')';
}

void print_at(const Term& term, int level, std::string& out, const Place& place) {
    print_wrapped(term, level, out, needs_parens(term, place), place.do_next);
}

void print_leading(const Term& term, int level, std::string& out, const Place& place) {
    // Same as print_at, except that a Pair is always wrapped.
    print_wrapped(term, level, out, term.is<ast::Pair>() || needs_parens(term, place), place.do_next);
}

void append_newline(std::string& out, int level) {
    out += '\n';
    // Two spaces per level, e.g. level 3 adds a newline and six spaces.
    out.append(static_cast<std::size_t>(level) * 2, ' ');
}

void print_term(const Term& term, int level, std::string& out) { std::visit(TermPrinter{level, out}, term.node); }

std::string print_expr(const Term& term) {
    std::string out;
    print_term(term, 0, out);
    return out;
}

std::string print_module(const Term& module) {
    std::string out;
    // Each statement is printed at level 0 and followed by one newline, so an empty block yields
    // an empty string.
    for (const Term& statement : ast::block_items(module)) {
        print_term(statement, 0, out);
        out += '\n';
    }
    return out;
}

}  // namespace pel::printer
