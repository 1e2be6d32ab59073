/*
 * Builds the immutable values that macro evaluation works on, and converts them to and from syntax
 * trees. Each value is a shared `Node` holding its kind with a size, depth and NaN flag that
 * `measure` computes once, so limits are checked without walking the value again. `build` and
 * `copy_term` charge the expander's allocation counter and enforce the size and depth limits,
 * while `make_node` and `from_term` skip them. `materialize` charges the module's result size and
 * turns a value back into a tree through `ToTerm`, and `equal` compares values structurally.
 */
#include "expander/value.h"

#include <algorithm>
#include <cmath>

#include "expander/expander.h"
#include "printer/printer.h"
#include "unicode/unicode.h"

namespace pel::expander {
namespace {

// Saturates instead of wrapping: UINT64_MAX - 1 plus 5 would wrap to 3, which is below `a`, so the
// maximum is returned and the limit checks fail rather than pass.
std::uint64_t add_sat(std::uint64_t a, std::uint64_t b) {
    std::uint64_t sum = a + b;
    return sum < a ? UINT64_MAX : sum;
}

// What a node costs: its logical size, depth and NaN flag, and the memory it adds
// (itself, its own text and one slot per child it stores).
struct Measure {
    // Starts at 1 for the node itself. A child adds its whole size here but only one slot to
    // `allocated`, since it is shared and was paid for when built: a list of atom `x` (size 2) and
    // string `"ab"` (size 3) has size 6, allocated 3 and depth 2.
    std::uint64_t size = 1;
    std::uint64_t allocated = 1;
    std::uint32_t depth = 1;
    bool has_nan = false;

    void text(std::string_view t) {
        size = add_sat(size, t.size());
        allocated = add_sat(allocated, t.size());
    }
    void child(const Value& v) {
        size = add_sat(size, v->size);
        allocated = add_sat(allocated, 1);
        depth = std::max(depth, v->depth + 1);
        has_nan = has_nan || v->has_nan;
    }
    void children(std::span<const Value> vs) {
        for (const Value& v : vs) child(v);
    }
};

// Kinds not listed here, such as integers, booleans and nil, cost only the node. Text in strings,
// names and paths counts by its bytes; interpolated values, items, map keys and values, pair
// values, call bases, applied functions and arguments count as children.
Measure measure(const Node::Kind& kind) {
    Measure m;
    std::visit(
        [&](const auto& k) {
            using T = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<T, ast::Float>) {
                // A NaN anywhere in a value makes it unequal to itself, which `equal` needs to
                // know.
                m.has_nan = std::isnan(k.value);
            } else if constexpr (std::is_same_v<T, StrV>) {
                for (const StrPieceV& part : k.parts) {
                    if (const std::string* t = std::get_if<std::string>(&part)) {
                        m.text(*t);
                    } else {
                        m.child(std::get<Value>(part));
                    }
                }
            } else if constexpr (std::is_same_v<T, ast::Atom> || std::is_same_v<T, ast::Var>) {
                m.text(k.name);
            } else if constexpr (std::is_same_v<T, ast::PyRef>) {
                m.text(k.path);
            } else if constexpr (std::is_same_v<T, ast::Alias>) {
                for (const std::string& s : k.segments) m.text(s);
            } else if constexpr (std::is_same_v<T, ListV>) {
                m.children(k.items());
            } else if constexpr (std::is_same_v<T, TupleV>) {
                m.children(k.items);
            } else if constexpr (std::is_same_v<T, MapV>) {
                for (const auto& [key, value] : k.entries) {
                    m.child(key);
                    m.child(value);
                }
            } else if constexpr (std::is_same_v<T, PairV>) {
                m.text(k.key);
                m.child(k.value);
            } else if constexpr (std::is_same_v<T, CallV>) {
                if (const ast::Name* n = std::get_if<ast::Name>(&k.callee)) {
                    m.text(n->name);
                } else if (const DotV* d = std::get_if<DotV>(&k.callee)) {
                    m.child(d->base);
                    m.text(d->name);
                } else {
                    m.child(std::get<ApplyV>(k.callee).fn);
                }
                m.children(k.args);
            }
        },
        kind);
    return m;
}

// Only wraps the kind with its measure; no limit is checked here.
Value finish(Node::Kind kind, const Measure& m) {
    auto node = std::make_shared<Node>(Node{std::move(kind), m.size, m.depth, m.has_nan});
    return node;
}

Diagnostic depth_error(const Expander& ex, Span at) {
    return ex.error(at,
                    "macro evaluation built a value nested deeper than " + std::to_string(max_value_depth) + " levels");
}

// The counter is raised before the check, so a failing charge still leaves it above the limit.
Status charge(Expander& ex, std::uint64_t units, Span at) {
    ex.allocated = add_sat(ex.allocated, units);
    if (ex.allocated <= max_allocation) return ok();
    return ex.error(at, "macro evaluation exceeded the allocation limit of " + std::to_string(max_allocation));
}

// Turns values into trees; with `Moving`, a call whose origin is marked in `moved` takes the position
// `site` (a separate instance, so that the usual conversion pays nothing for it).
template <bool Moving>
struct ToTerm {
    // Indexed by origin number minus 1; read only by the `Moving` instance.
    const std::vector<bool>* moved = nullptr;
    Span site;

    std::vector<ast::Term> terms(std::span<const Value> values) const {
        std::vector<ast::Term> out;
        out.reserve(values.size());
        for (const Value& v : values) out.push_back(term(v));
        return out;
    }

    ast::Callee callee(const CalleeV& callee) const {
        if (const ast::Name* n = std::get_if<ast::Name>(&callee)) return *n;
        if (const DotV* d = std::get_if<DotV>(&callee)) return ast::Dot{term(d->base), d->name, d->is_call, d->origin};
        const ApplyV& apply = std::get<ApplyV>(callee);
        return ast::Apply{term(apply.fn), apply.origin};
    }

    Span span_of(const CallV& call) const {
        if constexpr (!Moving) {
            return call.span;
        } else {
            // Every callee form carries the call's origin; origin 0, one beyond `moved`, or one
            // not marked keeps the call's own span.
            std::uint32_t origin = std::visit([](const auto& c) { return c.origin; }, call.callee);
            return origin != 0 && origin <= moved->size() && (*moved)[origin - 1] ? site : call.span;
        }
    }

    ast::Term term(const Value& value) const {
        return std::visit(
            [&](const auto& k) -> ast::Term {
                using T = std::decay_t<decltype(k)>;
                if constexpr (std::is_same_v<T, StrV>) {
                    ast::Str str;
                    str.parts.reserve(k.parts.size());
                    for (const StrPieceV& part : k.parts) {
                        if (const std::string* t = std::get_if<std::string>(&part)) {
                            str.parts.emplace_back(ast::Text{*t});
                        } else {
                            str.parts.emplace_back(ast::Interp{term(std::get<Value>(part))});
                        }
                    }
                    return str;
                } else if constexpr (std::is_same_v<T, ListV>) {
                    return ast::List{terms(k.items())};
                } else if constexpr (std::is_same_v<T, TupleV>) {
                    return ast::Tuple{terms(k.items)};
                } else if constexpr (std::is_same_v<T, MapV>) {
                    ast::Map map;
                    map.entries.reserve(k.entries.size());
                    for (const auto& [key, v] : k.entries) map.entries.push_back(ast::MapEntry{term(key), term(v)});
                    return map;
                } else if constexpr (std::is_same_v<T, PairV>) {
                    return ast::Pair{k.key, term(k.value)};
                } else if constexpr (std::is_same_v<T, CallV>) {
                    return ast::Call{callee(k.callee), terms(k.args), span_of(k)};
                } else {
                    // The remaining kinds are syntax leaves such as numbers, atoms and variables,
                    // held in the value as they are and copied back.
                    return k;
                }
            },
            value->kind);
    }
};

std::vector<Value> from_terms(std::span<const ast::Term> terms) {
    std::vector<Value> out;
    out.reserve(terms.size());
    for (const ast::Term& t : terms) out.push_back(from_term(t));
    return out;
}

// Keeps each callee's origin, so converting to a value and back loses no origin.
CalleeV from_callee(const ast::Callee& callee) {
    if (const ast::Name* n = std::get_if<ast::Name>(&callee)) return *n;
    if (const ast::Dot* d = std::get_if<ast::Dot>(&callee)) {
        return DotV{from_term(*d->base), d->name, d->is_call, d->origin};
    }
    const ast::Apply& apply = std::get<ast::Apply>(callee);
    return ApplyV{from_term(*apply.fn), apply.origin};
}

bool equal_seq(std::span<const Value> a, std::span<const Value> b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!equal(a[i], b[i])) return false;
    }
    return true;
}

// Origins are not compared here, so callees differing only in origin are equal.
bool equal_callee(const CalleeV& a, const CalleeV& b) {
    if (a.index() != b.index()) return false;
    if (const ast::Name* n = std::get_if<ast::Name>(&a)) return n->name == std::get<ast::Name>(b).name;
    if (const DotV* d = std::get_if<DotV>(&a)) {
        const DotV& e = std::get<DotV>(b);
        return d->is_call == e.is_call && equal(d->base, e.base) && d->name == e.name;
    }
    return equal(std::get<ApplyV>(a).fn, std::get<ApplyV>(b).fn);
}

bool equal_kind(const StrV& a, const StrV& b) {
    if (a.parts.size() != b.parts.size()) return false;
    for (std::size_t i = 0; i < a.parts.size(); ++i) {
        const StrPieceV& x = a.parts[i];
        const StrPieceV& y = b.parts[i];
        if (x.index() != y.index()) return false;
        if (const std::string* t = std::get_if<std::string>(&x)) {
            if (*t != std::get<std::string>(y)) return false;
        } else if (!equal(std::get<Value>(x), std::get<Value>(y))) {
            return false;
        }
    }
    return true;
}
bool equal_kind(const ast::Int& a, const ast::Int& b) { return a.value == b.value; }
// Uses floating equality, so NaN is never equal to NaN.
bool equal_kind(const ast::Float& a, const ast::Float& b) { return a.value == b.value; }
bool equal_kind(const ast::Bool& a, const ast::Bool& b) { return a.value == b.value; }
bool equal_kind(const ast::Nil&, const ast::Nil&) { return true; }
bool equal_kind(const ast::Atom& a, const ast::Atom& b) { return a.name == b.name; }
bool equal_kind(const ast::PyRef& a, const ast::PyRef& b) {
    return a.parenthesized == b.parenthesized && a.path == b.path;
}
bool equal_kind(const ast::Var& a, const ast::Var& b) { return a.name == b.name && a.mark == b.mark; }
bool equal_kind(const ast::Alias& a, const ast::Alias& b) { return a.segments == b.segments; }
bool equal_kind(const ListV& a, const ListV& b) { return equal_seq(a.items(), b.items()); }
bool equal_kind(const TupleV& a, const TupleV& b) { return equal_seq(a.items, b.items); }
bool equal_kind(const MapV& a, const MapV& b) {
    if (a.entries.size() != b.entries.size()) return false;
    for (std::size_t i = 0; i < a.entries.size(); ++i) {
        if (!equal(a.entries[i].first, b.entries[i].first) || !equal(a.entries[i].second, b.entries[i].second)) {
            return false;
        }
    }
    return true;
}
bool equal_kind(const PairV& a, const PairV& b) { return a.key == b.key && equal(a.value, b.value); }
// Unlike the other kinds, calls also compare their spans, so the same call written at two places
// is unequal.
bool equal_kind(const CallV& a, const CallV& b) {
    return equal_callee(a.callee, b.callee) && equal_seq(a.args, b.args) && a.span == b.span;
}

// Steps back over UTF-8 continuation bytes (10xxxxxx) to the start of the last character, decodes
// it and drops it if it is white space; a byte that does not decode ends the trimming.
void trim_trailing_white_space(std::string& text) {
    std::size_t end = text.size();
    while (end > 0) {
        std::size_t start = end - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        std::size_t pos = start;
        std::optional<char32_t> c = unicode::decode(text, pos);
        if (!c || !unicode::is_white_space(*c)) break;
        end = start;
    }
    text.resize(end);
}

}  // namespace

// Builds a value without charging the allocation counter or checking any limit; bounded callers
// use `build`.
Value make_node(Node::Kind kind) {
    Measure m = measure(kind);
    return finish(std::move(kind), m);
}

// A size equal to `max_value_size` is still allowed.
Status check_size(const Expander& ex, std::uint64_t size, Span at) {
    if (size <= max_value_size) return ok();
    return ex.error(at,
                    "macro evaluation built a value larger than the size limit of " + std::to_string(max_value_size));
}

// Charges before checking size and depth, so an oversized value still counts against the
// allocation limit.
Result<Value> build(Expander& ex, Node::Kind kind, Span at) {
    Measure m = measure(kind);
    PEL_TRY(charge(ex, m.allocated, at));
    PEL_TRY(check_size(ex, m.size, at));
    if (m.depth > max_value_depth) return depth_error(ex, at);
    return finish(std::move(kind), m);
}

Result<Value> build_list(Expander& ex, std::vector<Value> items, Span at) {
    // Offset 0 makes the list start at the first item of its new store.
    return build(ex, ListV{std::make_shared<const std::vector<Value>>(std::move(items)), 0}, at);
}

// Shares the store and moves the offset, so no item is copied and nothing is charged; `skip` must
// not exceed the item count. A list of size 6 with items of sizes 2 and 3, skipping 1, gives size
// 4: the node's own 1 plus the remaining 3.
Value list_tail(const Value& list, std::size_t skip) {
    const ListV& l = std::get<ListV>(list->kind);
    std::uint64_t size = list->size;
    for (const Value& v : l.items().first(skip)) size -= v->size;
    // The depth and NaN flag of the whole list bound those of its tail.
    return std::make_shared<Node>(Node{ListV{l.store, l.offset + skip}, size, list->depth, list->has_nan});
}

Value nil_value() {
    // One shared nil node, built on first use and returned for every nil.
    static const Value nil = make_node(ast::Nil{});
    return nil;
}

Value bool_value(bool b) {
    static const Value yes = make_node(ast::Bool{true});
    static const Value no = make_node(ast::Bool{false});
    return b ? yes : no;
}

Result<Value> build_str(Expander& ex, std::string text, Span at) {
    StrV str;
    str.parts.emplace_back(std::move(text));
    return build(ex, std::move(str), at);
}

// Converts recursively without charging or limits; `copy_term` adds those once the whole value is
// built.
Value from_term(const ast::Term& term) {
    return std::visit(
        [](const auto& t) -> Value {
            using T = std::decay_t<decltype(t)>;
            if constexpr (std::is_same_v<T, ast::Str>) {
                StrV str;
                str.parts.reserve(t.parts.size());
                for (const ast::StrPart& part : t.parts) {
                    if (const ast::Text* text = std::get_if<ast::Text>(&part)) {
                        str.parts.emplace_back(text->text);
                    } else {
                        str.parts.emplace_back(from_term(*std::get<ast::Interp>(part).expr));
                    }
                }
                return make_node(std::move(str));
            } else if constexpr (std::is_same_v<T, ast::List>) {
                return make_node(ListV{std::make_shared<const std::vector<Value>>(from_terms(t.items)), 0});
            } else if constexpr (std::is_same_v<T, ast::Tuple>) {
                return make_node(TupleV{from_terms(t.items)});
            } else if constexpr (std::is_same_v<T, ast::Map>) {
                MapV map;
                map.entries.reserve(t.entries.size());
                for (const ast::MapEntry& e : t.entries) map.entries.emplace_back(from_term(e.key), from_term(e.value));
                return make_node(std::move(map));
            } else if constexpr (std::is_same_v<T, ast::Pair>) {
                return make_node(PairV{t.key, from_term(*t.value)});
            } else if constexpr (std::is_same_v<T, ast::Call>) {
                return make_node(CallV{from_callee(t.callee), from_terms(t.args), t.span});
            } else {
                return make_node(t);
            }
        },
        term.node);
}

// Charges the value's size both to allocation and to `result_size`, which adds up over every
// materialized value, so many small results can together exceed `max_result_size`.
Result<ast::Term> materialize(Expander& ex, const Value& value, Span at) {
    PEL_TRY(charge(ex, value->size, at));
    ex.result_size = add_sat(ex.result_size, value->size);
    if (ex.result_size > max_result_size) {
        return ex.error(at, "macro results of this module exceed the size limit of " + std::to_string(max_result_size));
    }
    return ToTerm<false>{}.term(value);
}

// Unlike `materialize`, limit errors point at `defined`, and calls from moved origins take the
// position `site`.
Result<ast::Term> materialize_result(Expander& ex, const Value& value, Span site, Span defined) {
    PEL_TRY(charge(ex, value->size, defined));
    ex.result_size = add_sat(ex.result_size, value->size);
    if (ex.result_size > max_result_size) {
        return ex.error(defined,
                        "macro results of this module exceed the size limit of " + std::to_string(max_result_size));
    }
    // When no origin moved, the plain instance runs and no call's origin is looked up.
    if (!ex.any_moved_origin) return ToTerm<false>{}.term(value);
    return ToTerm<true>{&ex.moved_origins, site}.term(value);
}

// The value is built in full before its size and depth are checked.
Result<Value> copy_term(Expander& ex, const ast::Term& term, Span at) {
    Value value = from_term(term);
    PEL_TRY(charge(ex, value->size, at));
    PEL_TRY(check_size(ex, value->size, at));
    if (value->depth > max_value_depth) return depth_error(ex, at);
    return value;
}

bool equal(const Value& a, const Value& b) {
    // The same node counts as equal to itself only when it holds no NaN, since a NaN inside must
    // compare unequal; otherwise the kinds must match before each kind's own comparison runs.
    if (a == b && !a->has_nan) return true;
    if (a->kind.index() != b->kind.index()) return false;
    return std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            return equal_kind(x, std::get<T>(b->kind));
        },
        a->kind);
}

// Only a string without interpolated parts has plain text; a string with no parts gives the empty
// string.
std::optional<std::string> plain_text(const Value& value) {
    const StrV* str = value->as<StrV>();
    if (!str) return std::nullopt;
    std::string out;
    for (const StrPieceV& part : str->parts) {
        const std::string* text = std::get_if<std::string>(&part);
        if (!text) return std::nullopt;
        out += *text;
    }
    return out;
}

// Only nil and false are falsy; zero, empty strings and empty lists count as true.
bool truthy(const Value& value) {
    if (value->as<ast::Nil>()) return false;
    const ast::Bool* b = value->as<ast::Bool>();
    return !b || b->value;
}

// Charges like `materialize` before producing the debug form.
Result<std::string> debug_text(Expander& ex, const Value& value, Span at) {
    PEL_ASSIGN(ast::Term term, materialize(ex, value, at));
    return ast::debug(term);
}

// Plain text is returned as it is, without charging; anything else is charged by `materialize` and
// printed as module code, with trailing white space removed.
Result<std::string> term_to_display(Expander& ex, const Value& value, Span at) {
    if (std::optional<std::string> text = plain_text(value)) return std::move(*text);
    PEL_ASSIGN(ast::Term term, materialize(ex, value, at));
    std::string out = printer::print_module(term);
    trim_trailing_white_space(out);
    return out;
}

}  // namespace pel::expander
