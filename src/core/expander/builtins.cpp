// Built-ins of macro bodies that compute on plain data: arithmetic, comparison,
// `not`, and the list and string operations.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <unordered_map>

#include "expander/interpreter.h"
#include "unicode/unicode.h"

namespace pel::expander {
namespace {

// Ints widen to double, so mixed arithmetic and ordering comparisons lose precision beyond 2^53;
// any value that is not a number gives nothing, and each caller turns that into an error.
std::optional<double> as_number(const Value& v) {
    if (const ast::Int* i = v->as<ast::Int>()) return static_cast<double>(i->value);
    if (const ast::Float* f = v->as<ast::Float>()) return f->value;
    return std::nullopt;
}

// Two's complement wrap-around, as 64-bit machine arithmetic.
std::int64_t wrap(std::uint64_t bits) { return static_cast<std::int64_t>(bits); }

// The operators are the five that find_builtin sends to Arith. "+", "-" and "*" work on unsigned
// copies, so overflow wraps instead of being undefined: INT64_MAX + 1 gives INT64_MIN.
std::optional<Node::Kind> int_arith(std::string_view op, std::int64_t a, std::int64_t b) {
    auto ua = static_cast<std::uint64_t>(a);
    auto ub = static_cast<std::uint64_t>(b);
    if (op == "+") return ast::Int{wrap(ua + ub)};
    if (op == "-") return ast::Int{wrap(ua - ub)};
    if (op == "*") return ast::Int{wrap(ua * ub)};
    // "/" yields a Float even for two Ints: 7 / 2 gives 3.5.
    if (op == "/") return ast::Float{static_cast<double>(a) / static_cast<double>(b)};
    // Only "//" gets this far. A zero divisor, or INT64_MIN // -1 (whose quotient 2^63 does not
    // fit), gives nothing instead of trapping; otherwise C++ division truncates toward zero, so -7
    // // 2 gives -3.
    if (b == 0 || (a == std::numeric_limits<std::int64_t>::min() && b == -1)) return std::nullopt;
    return ast::Int{a / b};
}

// The value of `a op b`, or nothing when the operands do not suit the operator.
std::optional<Node::Kind> arith(std::string_view op, const Value& a, const Value& b) {
    const ast::Int* ia = a->as<ast::Int>();
    const ast::Int* ib = b->as<ast::Int>();
    // Two Ints keep integer rules; an Int mixed with a Float, or two Floats, falls through to
    // double arithmetic: 1 + 2.5 gives Float 3.5.
    if (ia && ib) return int_arith(op, ia->value, ib->value);
    std::optional<double> x = as_number(a);
    std::optional<double> y = as_number(b);
    // "//" has no floating form, so a Float on either side fails with it.
    if (!x || !y || op == "//") return std::nullopt;
    if (op == "+") return ast::Float{*x + *y};
    if (op == "-") return ast::Float{*x - *y};
    if (op == "*") return ast::Float{*x * *y};
    // Only "/" remains here.
    return ast::Float{*x / *y};
}

// The truth of `a op b`, or nothing when the values cannot be ordered.
std::optional<bool> compare(std::string_view op, const Value& a, const Value& b) {
    // Equality goes through equal and works for values of any kind, so it never fails; the four
    // orderings need two numbers, so 1 < 2.5 is true and "a" < "b" gives nothing.
    if (op == "==") return equal(a, b);
    if (op == "!=") return !equal(a, b);
    std::optional<double> x = as_number(a);
    std::optional<double> y = as_number(b);
    if (!x || !y) return std::nullopt;
    if (op == "<") return *x < *y;
    if (op == ">") return *x > *y;
    if (op == "<=") return *x <= *y;
    return *x >= *y;
}

Result<Value> negate(Expander& ex, const Value& v, Span at) {
    // Subtracting on the unsigned bits wraps, so negating INT64_MIN gives INT64_MIN rather than
    // overflowing.
    if (const ast::Int* i = v->as<ast::Int>())
        return build(ex, ast::Int{wrap(0 - static_cast<std::uint64_t>(i->value))}, at);
    if (const ast::Float* f = v->as<ast::Float>()) return build(ex, ast::Float{-f->value}, at);
    return ex.error(at, "unary '-' expects a number");
}

const ListV* as_list(const Value& v) { return v->as<ListV>(); }

Result<Value> concat(Expander& ex, const Value& a, const Value& b, Span at) {
    const ListV* x = as_list(a);
    const ListV* y = as_list(b);
    if (!x || !y) return ex.error(at, "++ expects two lists");
    // When one side is empty the other value is returned as it is, with no new list built.
    if (y->items().empty()) return a;
    if (x->items().empty()) return b;
    std::vector<Value> items;
    items.reserve(x->items().size() + y->items().size());
    items.insert(items.end(), x->items().begin(), x->items().end());
    items.insert(items.end(), y->items().begin(), y->items().end());
    return build_list(ex, std::move(items), at);
}

Result<Value> reverse(Expander& ex, const Value& v, Span at) {
    const ListV* list = as_list(v);
    if (!list) return ex.error(at, "reverse expects a list");
    // A new list built from reverse iterators; an empty list gives an empty list.
    std::vector<Value> items(list->items().rbegin(), list->items().rend());
    return build_list(ex, std::move(items), at);
}

Result<Value> elem(Expander& ex, const Value& t, const Value& i, Span at) {
    const TupleV* tuple = t->as<TupleV>();
    const ast::Int* index = i->as<ast::Int>();
    // The index counts from zero, and the sign is checked before the unsigned cast; for a two-item
    // tuple only 0 and 1 pass, and 2 or -1 is an error.
    if (!tuple || !index || index->value < 0 || static_cast<std::uint64_t>(index->value) >= tuple->items.size()) {
        return ex.error(at, "elem expects a tuple and an index in range");
    }
    return tuple->items[static_cast<std::size_t>(index->value)];
}

// Lower case, every character that is not a letter or digit a separator, runs of
// separators collapsed and trimmed: "Hello, World!" gives "hello_world".
std::string slug(std::string_view text) {
    // Lower-casing comes first, so every character copied out below is already lower case.
    std::string lower = unicode::to_lower(text);
    std::string out;
    bool separate = false;
    std::size_t pos = 0;
    while (pos < lower.size()) {
        std::size_t start = pos;
        std::optional<char32_t> c = unicode::decode(lower, pos);
        // A byte that does not decode is stepped over one at a time and counts as a separator.
        if (!c) {
            ++pos;
            separate = true;
            continue;
        }
        if (!unicode::is_alphanumeric(*c)) {
            separate = true;
            continue;
        }
        // The underscore is only written before a kept character and never first, so leading and
        // trailing separators disappear and a run such as ", " gives a single underscore.
        if (separate && !out.empty()) out += '_';
        separate = false;
        // Copies the bytes between start and pos, so a multi-byte character stays whole.
        out.append(lower, start, pos - start);
    }
    return out;
}

// Every non-overlapping occurrence of `from`, left to right, replaced by `to`; an empty
// `from` matches before every character and at the end.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    // With an empty `from`, `to` goes before each character and once at the end: "ab" with "-"
    // gives "-a-b-".
    if (from.empty()) {
        std::size_t pos = 0;
        while (pos < text.size()) {
            out += to;
            std::size_t start = pos;
            // A byte that does not decode is taken on its own.
            if (!unicode::decode(text, pos)) pos = start + 1;
            out.append(text.substr(start, pos - start));
        }
        out += to;
        return out;
    }
    std::size_t pos = 0;
    // The search resumes after each match, so matches never overlap: "aaa" with "aa" replaced by
    // "X" gives "Xa".
    for (std::size_t hit = text.find(from); hit != std::string_view::npos; hit = text.find(from, pos)) {
        out.append(text.substr(pos, hit - pos));
        out += to;
        pos = hit + from.size();
    }
    out.append(text.substr(pos));
    return out;
}

// The length of `text` with every occurrence of `from` replaced by `to`, saturating.
std::uint64_t replaced_size(std::string_view text, std::string_view from, std::string_view to) {
    std::uint64_t occurrences = 0;
    if (from.empty()) {
        // Counts the insertion points of an empty `from` the way replace_all does: one per
        // character, plus one at the end.
        occurrences = unicode::char_count(text) + 1;
    } else {
        // Resumes after each match, as replace_all does, so the two agree on how many
        // non-overlapping matches there are.
        for (std::size_t hit = text.find(from); hit != std::string_view::npos;
             hit = text.find(from, hit + from.size())) {
            ++occurrences;
        }
    }
    std::uint64_t removed = occurrences * from.size();
    // If occurrences times to.size() would overflow, the largest value is returned, so check_size
    // refuses it rather than getting a wrapped small number.
    if (to.size() != 0 && occurrences > UINT64_MAX / to.size()) return UINT64_MAX;
    // Non-overlapping matches remove at most text.size() bytes, so the subtraction cannot go below
    // zero; for "a-b-c" with "-" replaced by "--", this gives 5 - 2 + 4 = 7.
    return text.size() - removed + occurrences * to.size();
}

Result<Value> replace(Expander& ex, std::span<const Value> args, Span at) {
    // args is indexed without checks; find_builtin gives Replace only for an arity of 3.
    std::optional<std::string> text = plain_text(args[0]);
    std::optional<std::string> from = plain_text(args[1]);
    std::optional<std::string> to = plain_text(args[2]);
    if (!text || !from || !to) return ex.error(at, "replace expects three strings");
    // Each occurrence may add the whole replacement: check the size before building.
    PEL_TRY(check_size(ex, replaced_size(*text, *from, *to), at));
    return build_str(ex, replace_all(*text, *from, *to), at);
}

// The default branch serves downcase, and apply_data_builtin sends every kind that it does not
// name to this function.
Result<Value> string_op(Expander& ex, Builtin kind, const Value& v, Span at) {
    std::optional<std::string> text = plain_text(v);
    switch (kind) {
    case Builtin::Slug:
        if (!text) return ex.error(at, "slug expects a string");
        return build_str(ex, slug(*text), at);
    case Builtin::ToAtom:
        if (!text) return ex.error(at, "to_atom expects a string");
        return build(ex, ast::Atom{std::move(*text)}, at);
    default:
        if (!text) return ex.error(at, "downcase expects a string");
        return build_str(ex, unicode::to_lower(*text), at);
    }
}

Result<Value> join(Expander& ex, const Value& a, const Value& b, Span at) {
    std::optional<std::string> x = plain_text(a);
    std::optional<std::string> y = plain_text(b);
    if (!x || !y) return ex.error(at, "<> expects two strings");
    // The combined size is checked before appending, so an oversized result is reported before it
    // is built.
    PEL_TRY(check_size(ex, x->size() + y->size(), at));
    *x += *y;
    return build_str(ex, std::move(*x), at);
}

}  // namespace

// Indexes args without bounds checks, so it relies on the caller passing the values that each kind
// reads; the operator text for Arith and Compare comes from the call's name.
Result<Value> apply_data_builtin(Expander& ex, Builtin kind, const ast::Call& call, std::span<const Value> args) {
    Span at = call.span;
    const std::string& op = *call.name();
    switch (kind) {
    case Builtin::Arith: {
        std::optional<Node::Kind> result = arith(op, args[0], args[1]);
        if (!result) return ex.error(at, "invalid operands for " + op + " in macro body");
        return build(ex, std::move(*result), at);
    }
    case Builtin::Negate: return negate(ex, args[0], at);
    case Builtin::Compare: {
        std::optional<bool> result = compare(op, args[0], args[1]);
        if (!result) return ex.error(at, "cannot compare with " + op);
        return bool_value(*result);
    }
    // Any value is accepted; truthy decides.
    case Builtin::Not: return bool_value(!truthy(args[0]));
    case Builtin::Hd: {
        const ListV* list = as_list(args[0]);
        if (!list || list->items().empty()) return ex.error(at, "hd expects a non-empty list");
        return list->items().front();
    }
    case Builtin::Tl: {
        const ListV* list = as_list(args[0]);
        if (!list || list->items().empty()) return ex.error(at, "tl expects a non-empty list");
        // The list after its first item; the empty case is rejected first, as it is for hd.
        return list_tail(args[0], 1);
    }
    case Builtin::Concat: return concat(ex, args[0], args[1], at);
    case Builtin::Join: return join(ex, args[0], args[1], at);
    case Builtin::Length: {
        const ListV* list = as_list(args[0]);
        if (list) return build(ex, ast::Int{static_cast<std::int64_t>(list->items().size())}, at);
        // Only a list has a length; for anything else, the value's debug text goes into the
        // message.
        PEL_ASSIGN(std::string shown, debug_text(ex, args[0], at));
        return ex.error(at, "length expects a list, got " + shown);
    }
    case Builtin::Reverse: return reverse(ex, args[0], at);
    case Builtin::Elem: return elem(ex, args[0], args[1], at);
    case Builtin::Replace: return replace(ex, args, at);
    default: return string_op(ex, kind, args[0], at);
    }
}

std::optional<BuiltinInfo> find_builtin(std::string_view name, std::size_t arity) {
    // A one-argument "-" is negation, and this test comes before the two-argument check below,
    // which would reject it.
    if (name == "-" && arity == 1) return BuiltinInfo{Builtin::Negate, 1};
    // Arithmetic and replace with any other count of arguments give nothing.
    if (name == "+" || name == "-" || name == "*" || name == "/" || name == "//") {
        if (arity != 2) return std::nullopt;
        return BuiltinInfo{Builtin::Arith, 2};
    }
    if (name == "replace") {
        if (arity != 3) return std::nullopt;
        return BuiltinInfo{Builtin::Replace, 3};
    }
    // Built once, on the first call. The string_view keys refer to literals. Entries are returned
    // whatever the arity passed in, each carrying the count that its kind records.
    static const std::unordered_map<std::string_view, BuiltinInfo> table = {
        {"==", {Builtin::Compare, 2}},      {"!=", {Builtin::Compare, 2}},
        {"<", {Builtin::Compare, 2}},       {">", {Builtin::Compare, 2}},
        {"<=", {Builtin::Compare, 2}},      {">=", {Builtin::Compare, 2}},
        {"=", {Builtin::Match, 2}},         {"and", {Builtin::And, 2}},
        {"or", {Builtin::Or, 2}},           {"not", {Builtin::Not, 1}},
        {"if", {Builtin::If, 1}},           {"unless", {Builtin::Unless, 1}},
        {"case", {Builtin::Case, 1}},       {"cond", {Builtin::Cond, 0}},
        {"__block__", {Builtin::Block, 0}}, {"quote", {Builtin::Quote, 0}},
        {"unquote", {Builtin::Unquote, 0}}, {"unquote_splicing", {Builtin::Unquote, 0}},
        {"raise", {Builtin::Raise, 0}},     {"compile_warn", {Builtin::CompileWarn, 1}},
        {"hd", {Builtin::Hd, 1}},           {"tl", {Builtin::Tl, 1}},
        {"++", {Builtin::Concat, 2}},       {"<>", {Builtin::Join, 2}},
        {"length", {Builtin::Length, 1}},   {"reverse", {Builtin::Reverse, 1}},
        {"elem", {Builtin::Elem, 2}},       {"slug", {Builtin::Slug, 1}},
        {"to_atom", {Builtin::ToAtom, 1}},  {"downcase", {Builtin::Downcase, 1}},
    };
    auto it = table.find(name);
    if (it == table.end()) return std::nullopt;
    return it->second;
}

}  // namespace pel::expander
