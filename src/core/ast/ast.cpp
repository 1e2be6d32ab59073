/*
 * Provides the operations every syntax tree shares: building calls, reading keyword arguments,
 * block items and block sections, moving or overwriting call positions, checking depth, structural
 * equality and a debug text form. Dropping a tree goes through drop_children, which lets
 * destructors recurse up to a fixed depth counted per thread and then takes the rest apart with a
 * heap stack. Hygienic variables are written as names that carry a numeric mark, and
 * var_from_marked_text reads back only what marked_name_text writes. Float text is built from the
 * shortest round-trip digits.
 */
#include "ast/ast.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "unicode/unicode.h"

namespace pel::ast {

// Filled in place: a call built of parts is moved, callee and name, at every level of its making.
Term Term::call(std::string_view name, std::vector<Term> args, std::uint32_t line, std::uint32_t col) {
    // std::get<Name> relies on a default-constructed Call holding a Name callee; otherwise it
    // would throw bad_variant_access.
    Term term(std::in_place_type<Call>);
    Call& call = *term.as<Call>();
    std::get<Name>(call.callee).name = name;
    call.args = std::move(args);
    call.span = Span{line, col};
    return term;
}

// Searches the arguments from last to first, so a later argument wins. A List argument is scanned
// in order as a keyword list, and a bare Pair is matched directly. For example, args (x, [do: a,
// else: b]) with key "else" return b. Returns a pointer into the arguments, or nullptr.
const Term* Term::keyword_arg(std::span<const Term> args, std::string_view key) {
    for (auto it = args.rbegin(); it != args.rend(); ++it) {
        if (const List* list = it->as<List>()) {
            for (const Term& item : list->items) {
                const Pair* pair = item.as<Pair>();
                if (pair && pair->key == key) return pair->value.get();
            }
            // A List with no matching pair is passed over and is never itself tested as a Pair.
            continue;
        }
        const Pair* pair = it->as<Pair>();
        if (pair && pair->key == key) return pair->value.get();
    }
    return nullptr;
}

// Returns the first section pair that the `taken` bitmask does not allow, or the first one that
// repeats, tracked in `seen`. For example, form "fn" with taken = kDoSection and an else: pair
// gives "fn does not take else:". Pairs with other keys are ignored.
std::optional<MisplacedSection> misplaced_section(const Call& call, std::string_view form, unsigned taken) {
    static constexpr std::array<std::pair<std::string_view, Section>, 4> sections = {{
        {"do", kDoSection},
        {"else", kElseSection},
        {"rescue", kRescueSection},
        {"after", kAfterSection},
    }};
    unsigned seen = 0;
    for (const Term& arg : call.args) {
        const Pair* pair = arg.as<Pair>();
        if (!pair) continue;
        for (const auto& [key, bit] : sections) {
            if (pair->key != key) continue;
            if (!(taken & bit)) {
                return MisplacedSection{std::string(form) + " does not take " + pair->key + ":", call.span};
            }
            if (seen & bit) {
                const Call* section = pair->value->as<Call>();
                // A repeated section points at its own value when that value is a call, and
                // otherwise at the whole form.
                return MisplacedSection{std::string(form) + " does not take a second " + pair->key,
                                        section ? section->span : call.span};
            }
            seen |= bit;
        }
    }
    return std::nullopt;
}

// Only a Str made wholly of Text parts yields text. A single Interp part anywhere gives nullopt,
// and so does a non-string term.
std::optional<std::string> Term::as_plain_str(const Term& term) {
    const Str* str = term.as<Str>();
    if (!str) return std::nullopt;
    std::string out;
    for (const StrPart& part : str->parts) {
        const Text* text = std::get_if<Text>(&part);
        if (!text) return std::nullopt;
        out += text->text;
    }
    return out;
}

std::vector<Term> Term::as_block(const Term& term) {
    std::span<const Term> items = block_items(term);
    return std::vector<Term>(items.begin(), items.end());
}

// A `__block__` call yields its arguments, and any other term yields a one-item span over itself.
// The span borrows from `term`.
std::span<const Term> block_items(const Term& term) {
    if (const Call* block = term.call_named("__block__")) return block->args;
    return std::span<const Term>(&term, 1);
}

namespace {

void take_box(Box<Term>& box, std::vector<Term>& out) {
    if (box.get()) out.push_back(std::move(*box));
}

void take_items(std::vector<Term>& items, std::vector<Term>& out) {
    for (Term& item : items) out.push_back(std::move(item));
    // Clearing leaves no moved-from shells behind, so holds_terms then sees the List, Tuple or
    // Call as empty.
    items.clear();
}

// Moves the children of `term` to `out`, leaving it without any.
void take_children(Term& term, std::vector<Term>& out) {
    // Only Interp parts of a string hold terms. Text parts, Name callees and leaves such as Int or
    // Var have none to give.
    if (Str* str = term.as<Str>()) {
        for (StrPart& part : str->parts) {
            if (Interp* interp = std::get_if<Interp>(&part)) take_box(interp->expr, out);
        }
    } else if (List* list = term.as<List>()) {
        take_items(list->items, out);
    } else if (Tuple* tuple = term.as<Tuple>()) {
        take_items(tuple->items, out);
    } else if (Map* map = term.as<Map>()) {
        for (MapEntry& entry : map->entries) {
            out.push_back(std::move(entry.key));
            out.push_back(std::move(entry.value));
        }
        map->entries.clear();
    } else if (Pair* pair = term.as<Pair>()) {
        take_box(pair->value, out);
    } else if (Call* call = term.as<Call>()) {
        if (Dot* dot = std::get_if<Dot>(&call->callee)) take_box(dot->base, out);
        if (Apply* apply = std::get_if<Apply>(&call->callee)) take_box(apply->fn, out);
        take_items(call->args, out);
    }
}

// Levels that a tree's destructor goes down by recursion, which costs no more
// than the members' own destructors; below them the tree is taken apart node
// by node. A few hundred frames fit on any thread's stack.
constexpr std::size_t recursive_drop_depth = 500;

// Levels of `Term::~Term` calls active on this thread.
thread_local std::size_t drop_depth = 0;

// False for a node that a move emptied, a common term to drop.
bool holds_terms(const Term& term) {
    // A Call holds terms unless it has no arguments and a plain Name callee. Str, Map and Pair
    // always count as holding terms, whatever their content.
    if (const Call* call = term.as<Call>()) return !call->args.empty() || !std::holds_alternative<Name>(call->callee);
    if (const List* list = term.as<List>()) return !list->items.empty();
    if (const Tuple* tuple = term.as<Tuple>()) return !tuple->items.empty();
    return term.is<Str>() || term.is<Map>() || term.is<Pair>();
}

}  // namespace

namespace {

// Takes apart a tree too deep to drop by recursion, node by node.
[[gnu::noinline, gnu::cold]] void drop_without_recursion(Term& term) {
    // A heap vector stands in for the call stack. Each popped node gives up its children before it
    // is destroyed at the end of the iteration, so its destruction finds no deep subtree below it.
    std::vector<Term> pending;
    take_children(term, pending);
    while (!pending.empty()) {
        Term next = std::move(pending.back());
        pending.pop_back();
        // Childless once its children are taken, `next` goes without recursion.
        take_children(next, pending);
    }
}

}  // namespace

// Replacing the node with Nil destroys the old one. Its children are destroyed inside this call,
// one level deeper in drop_depth. Up to 500 active levels recurse; from there the whole remaining
// subtree is taken apart iteratively. For example, a list nested 10,000 deep recurses 500 times,
// and then one vector holds the rest.
void Term::drop_children() {
    if (!holds_terms(*this)) return;
    if (drop_depth >= recursive_drop_depth) return drop_without_recursion(*this);
    ++drop_depth;
    node.emplace<Nil>();
    --drop_depth;
}

std::string join_dotted(std::span<const std::string> segments) {
    std::string out;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i > 0) out += '.';
        out += segments[i];
    }
    return out;
}

// Only the first segment is looked up and replaced by its expansion. For example, with M mapped to
// {Gen, M1}, segments {M, Sub} give {Gen, M1, Sub}. An unknown first segment returns the segments
// unchanged.
std::vector<std::string> resolve_alias(const AliasMap& aliases, std::span<const std::string> segments) {
    if (segments.empty()) return {};
    auto it = aliases.find(segments.front());
    if (it == aliases.end()) return {segments.begin(), segments.end()};
    std::vector<std::string> full = it->second;
    full.insert(full.end(), segments.begin() + 1, segments.end());
    return full;
}

namespace {

constexpr std::string_view kMarkInfix = "__pel";

// The final "?" or "!" of a name, which must stay last for the name to read as one.
std::size_t name_suffix_length(std::string_view name) {
    return !name.empty() && (name.back() == '?' || name.back() == '!') ? 1 : 0;
}

}  // namespace

// The mark goes before a final ? or !, which stays last: ("valid?", 7) gives "valid__pel7?", and
// ("x", 12) gives "x__pel12".
std::string marked_name_text(std::string_view name, std::uint64_t mark) {
    std::size_t suffix = name_suffix_length(name);
    std::string out(name.substr(0, name.size() - suffix));
    out += kMarkInfix;
    out += std::to_string(mark);
    out += name.substr(name.size() - suffix);
    return out;
}

// Reverses marked_name_text. The last infix is taken, so "a__pelb__pel3" reads as name "a__pelb"
// with mark 3. An infix at the very start would leave an empty name, so it is rejected.
std::optional<Var> var_from_marked_text(std::string_view text) {
    std::size_t suffix = name_suffix_length(text);
    std::string_view core = text.substr(0, text.size() - suffix);
    std::size_t infix = core.rfind(kMarkInfix);
    if (infix == std::string_view::npos || infix == 0) return std::nullopt;
    std::string_view digits = core.substr(infix + kMarkInfix.size());
    std::uint64_t mark = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), mark);
    // Only the text that `marked_name_text` writes: decimal digits without a leading zero.
    bool canonical = !digits.empty() && (digits.size() == 1 || digits.front() != '0');
    // Rejects "x__pel", "x__pel07", "x__pel3a", and digits too large for 64 bits, which from_chars
    // reports as out of range.
    if (!canonical || error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    std::string name(core.substr(0, infix));
    // "x?__pel3" is rejected: marked_name_text("x?", 3) writes "x__pel3?", never a suffix before
    // the infix.
    if (name_suffix_length(name) != 0) return std::nullopt;
    name += text.substr(text.size() - suffix);
    return Var{std::move(name), mark};
}

Span position_in_file(Span in_text, Span start) {
    if (in_text.line == 0) return start;
    if (in_text.line == 1) return Span{start.line, start.col + in_text.col - 1};
    return Span{start.line + in_text.line - 1, in_text.col};
}

namespace {

// Rewrites the span of every Call with `place`, walking through a vector of pointers instead of
// recursing, so depth costs no stack. The order of visits does not matter.
template <class Place>
void place_calls(Term& term, Place&& place) {
    std::vector<Term*> pending{&term};
    while (!pending.empty()) {
        Term& next = *pending.back();
        pending.pop_back();
        if (Call* call = next.as<Call>()) call->span = place(call->span);
        each_child(next, [&](Term& child) { pending.push_back(&child); });
    }
}

}  // namespace

void move_positions(Term& term, Span start) {
    place_calls(term, [&](Span in_text) { return position_in_file(in_text, start); });
}

void set_positions(Term& term, Span at) {
    place_calls(term, [&](Span) { return at; });
}

namespace {

// Whether some term inside `term` lies more than `limit` levels deep, in no particular order. A
// term that holds none is not walked unless it lies too deep itself, and the order of the walk
// does not matter: this is the whole check for a tree that is shallow enough, the usual one.
bool deeper_than(const Term& term, std::size_t limit) {
    struct Pending {
        const Term* term;
        std::size_t depth;
    };
    // With a limit of 0, even the root at depth 1 is too deep.
    if (limit == 0) return true;
    std::vector<Pending> pending{{&term, 1}};
    while (!pending.empty()) {
        Pending next = pending.back();
        pending.pop_back();
        bool too_deep = false;
        any_child(*next.term, [&](const Term& child) {
            // A child that holds no terms is checked but never pushed. One that may hold terms is
            // pushed only while its depth stays within the limit.
            if (!child.may_hold_terms()) return too_deep = next.depth + 1 > limit;
            if (next.depth + 1 > limit) return too_deep = true;
            pending.push_back({&child, next.depth + 1});
            return false;
        });
        if (too_deep) return true;
    }
    return false;
}

}  // namespace

// deeper_than screens first, so a shallow tree costs one unordered walk. Otherwise a depth-first
// walk in text order carries the span of the nearest call at or above each node and returns it for
// the first node past the limit. For example, with limit 2 and f([[x]]), the inner list sits at
// depth 3, so f's span is returned.
std::optional<Span> find_too_deep(const Term& term, std::size_t limit) {
    if (!deeper_than(term, limit)) return std::nullopt;
    struct Pending {
        const Term* term;
        std::size_t depth;
        Span nearest_call;
    };
    std::vector<Pending> pending{{&term, 1, Span{}}};
    while (!pending.empty()) {
        Pending next = pending.back();
        pending.pop_back();
        if (const Call* call = next.term->as<Call>()) next.nearest_call = call->span;
        if (next.depth > limit) return next.nearest_call;
        std::size_t first_child = pending.size();
        any_child(*next.term, [&](const Term& child) {
            pending.push_back({&child, next.depth + 1, next.nearest_call});
            return false;
        });
        // Visit the children in order, so that the first too-deep place in the text is found.
        std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(first_child), pending.end());
    }
    return std::nullopt;
}

// ---- equality ----

namespace {

template <class T>
bool lists_equal(const std::vector<T>& a, const std::vector<T>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!(a[i] == b[i])) return false;
    }
    return true;
}

bool equal_node(const Int& a, const Int& b) { return a.value == b.value; }
// Floats are compared with ==, so a NaN never equals itself and 0.0 equals -0.0.
bool equal_node(const Float& a, const Float& b) { return a.value == b.value; }
bool equal_node(const Bool& a, const Bool& b) { return a.value == b.value; }
bool equal_node(const Nil&, const Nil&) { return true; }
bool equal_node(const Str& a, const Str& b) { return lists_equal(a.parts, b.parts); }
bool equal_node(const Atom& a, const Atom& b) { return a.name == b.name; }
bool equal_node(const PyRef& a, const PyRef& b) { return a.parenthesized == b.parenthesized && a.path == b.path; }
bool equal_node(const Var& a, const Var& b) { return a.name == b.name && a.mark == b.mark; }
bool equal_node(const Alias& a, const Alias& b) { return a.segments == b.segments; }
bool equal_node(const List& a, const List& b) { return lists_equal(a.items, b.items); }
bool equal_node(const Tuple& a, const Tuple& b) { return lists_equal(a.items, b.items); }
bool equal_node(const Map& a, const Map& b) {
    if (a.entries.size() != b.entries.size()) return false;
    for (std::size_t i = 0; i < a.entries.size(); ++i) {
        if (!(a.entries[i].key == b.entries[i].key) || !(a.entries[i].value == b.entries[i].value)) return false;
    }
    return true;
}
bool equal_node(const Pair& a, const Pair& b) { return a.key == b.key && *a.value == *b.value; }
// The span is part of a call's identity, so the same call written at two positions is unequal.
bool equal_node(const Call& a, const Call& b) {
    return a.callee == b.callee && lists_equal(a.args, b.args) && a.span == b.span;
}

}  // namespace

bool operator==(const Term& a, const Term& b) {
    // Different node kinds are unequal. After this check, std::get<T> on `b` always matches the
    // type of x.
    if (a.node.index() != b.node.index()) return false;
    return std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            return equal_node(x, std::get<T>(b.node));
        },
        a.node);
}

bool operator==(const Callee& a, const Callee& b) {
    if (a.index() != b.index()) return false;
    if (const Name* n = std::get_if<Name>(&a)) return n->name == std::get<Name>(b).name;
    if (const Dot* d = std::get_if<Dot>(&a)) {
        const Dot& e = std::get<Dot>(b);
        return d->is_call == e.is_call && *d->base == *e.base && d->name == e.name;
    }
    return *std::get<Apply>(a).fn == *std::get<Apply>(b).fn;
}

bool operator==(const StrPart& a, const StrPart& b) {
    if (a.index() != b.index()) return false;
    if (const Text* t = std::get_if<Text>(&a)) return t->text == std::get<Text>(b).text;
    return *std::get<Interp>(a).expr == *std::get<Interp>(b).expr;
}

// ---- debug text ----

void append_debug_quoted(std::string& out, std::string_view text) {
    out += '"';
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::optional<char32_t> decoded = unicode::decode(text, pos);
        if (!decoded) {  // not text: show the byte rather than fail
            out += "\\u{fffd}";
            ++pos;
            continue;
        }
        // Backslash and double quote get a backslash in front; every other character is written by
        // append_visible.
        if (*decoded == U'\\' || *decoded == U'"') out += '\\';
        unicode::append_visible(out, *decoded);
    }
    out += '"';
}

std::string debug_quoted(std::string_view text) {
    std::string out;
    append_debug_quoted(out, text);
    return out;
}

ShortestDigits shortest_digits(double magnitude) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    std::size_t e = sci.find('e');
    ShortestDigits out{"", 0};
    for (char ch : sci.substr(0, e)) {
        if (ch != '.') out.digits += ch;
    }
    std::string_view exp_text = sci.substr(e + 1);
    // from_chars does not accept a leading + for integers, so the + that to_chars writes is
    // dropped first.
    if (exp_text.front() == '+') exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), out.exponent);
    return out;
}

// Writes the digits without an exponent, placing the point exponent + 1 digits in. "12345" with
// exponent 3 gives 1234.5, "1" with -3 gives 0.001, and "1" with 23 gives 1 followed by 23 zeros.
// A whole number gets no point.
void append_positional_digits(std::string& out, double magnitude) {
    auto [digits, exponent] = shortest_digits(magnitude);
    int point = exponent + 1;  // digits before the decimal point
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
        return;
    }
    auto whole = static_cast<std::size_t>(point);
    if (whole >= digits.size()) {
        out += digits;
        out.append(whole - digits.size(), '0');
        return;
    }
    out.append(digits, 0, whole);
    out += '.';
    out.append(digits, whole);
}

std::string plain_float_text(double value) {
    // A NaN keeps its sign bit in the text. For example, 2.5 gives "2.5" and 3.0 gives "3".
    if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // Not `std::to_chars` in fixed form: its shortest text for a large whole number is the exact
    // integer (99999999999999991611392 for 1e23), never the shortest digits padded with zeros.
    std::string out;
    if (std::signbit(value)) out += '-';  // -0.0 too
    append_positional_digits(out, std::fabs(value));
    return out;
}

// Positional text is used from 1e-4 up to but not including 1e16, with .0 added to whole numbers,
// so 3.0 gives "3.0". Outside that range the text is scientific, with a point only when there is
// more than one digit: 1e20 gives "1e20" and 1.5e-7 gives "1.5e-7".
std::string debug_float(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    std::string out;
    if (std::signbit(value)) out += '-';
    double magnitude = std::fabs(value);
    if (magnitude == 0.0) return out + "0.0";

    if (magnitude >= 1e-4 && magnitude < 1e16) {
        append_positional_digits(out, magnitude);
        if (out.find('.') == std::string::npos) out += ".0";
        return out;
    }
    auto [digits, exponent] = shortest_digits(magnitude);
    out += digits[0];
    if (digits.size() > 1) {
        out += '.';
        out += digits.substr(1);
    }
    out += 'e';
    out += std::to_string(exponent);
    return out;
}

namespace {

template <class T, class F>
void append_list(std::string& out, const std::vector<T>& items, F each) {
    out += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ", ";
        each(items[i]);
    }
    out += ']';
}

void append_debug_part(std::string& out, const StrPart& part) {
    if (const Text* t = std::get_if<Text>(&part)) {
        out += "Text(";
        append_debug_quoted(out, t->text);
    } else {
        out += "Interp(";
        append_debug(out, *std::get<Interp>(part).expr);
    }
    out += ')';
}

void append_debug_callee(std::string& out, const Callee& callee) {
    if (const Name* n = std::get_if<Name>(&callee)) {
        out += "Name(";
        append_debug_quoted(out, n->name);
        out += ')';
    } else if (const Dot* d = std::get_if<Dot>(&callee)) {
        out += "Dot { base: ";
        append_debug(out, *d->base);
        out += ", name: ";
        append_debug_quoted(out, d->name);
        out += d->is_call ? ", is_call: true }" : ", is_call: false }";
    } else {
        out += "Apply(";
        append_debug(out, *std::get<Apply>(callee).fn);
        out += ')';
    }
}

// A visitor with one overload per node kind. It writes a constructor-like form and recurses
// through append_debug: a Var x marked 3 reads Var("x", Some(3)), and an unmarked one reads
// Var("x", None).
struct DebugWriter {
    std::string& out;

    void operator()(const Int& v) { out += "Int(" + std::to_string(v.value) + ")"; }
    void operator()(const Float& v) { out += "Float(" + debug_float(v.value) + ")"; }
    void operator()(const Bool& v) { out += v.value ? "Bool(true)" : "Bool(false)"; }
    void operator()(const Nil&) { out += "Nil"; }
    void operator()(const Str& v) {
        out += "Str(";
        append_list(out, v.parts, [&](const StrPart& p) { append_debug_part(out, p); });
        out += ')';
    }
    void operator()(const Atom& v) {
        out += "Atom(";
        append_debug_quoted(out, v.name);
        out += ')';
    }
    void operator()(const PyRef& v) {
        out += "PyRef(";
        append_debug_quoted(out, v.path);
        out += v.parenthesized ? ", true)" : ", false)";
    }
    void operator()(const Var& v) {
        out += "Var(";
        append_debug_quoted(out, v.name);
        out += v.mark ? ", Some(" + std::to_string(*v.mark) + "))" : ", None)";
    }
    void operator()(const Alias& v) {
        out += "Alias(";
        append_list(out, v.segments, [&](const std::string& s) { append_debug_quoted(out, s); });
        out += ')';
    }
    void operator()(const List& v) { items("List(", v.items); }
    void operator()(const Tuple& v) { items("Tuple(", v.items); }
    void operator()(const Map& v) {
        out += "Map(";
        append_list(out, v.entries, [&](const MapEntry& e) {
            out += '(';
            append_debug(out, e.key);
            out += ", ";
            append_debug(out, e.value);
            out += ')';
        });
        out += ')';
    }
    void operator()(const Pair& v) {
        out += "Pair(";
        append_debug_quoted(out, v.key);
        out += ", ";
        append_debug(out, *v.value);
        out += ')';
    }
    void operator()(const Call& v) {
        out += "Call(Call { callee: ";
        append_debug_callee(out, v.callee);
        out += ", args: ";
        append_list(out, v.args, [&](const Term& t) { append_debug(out, t); });
        out += ", span: ";
        out += pel::debug(v.span);
        out += " })";
    }

    void items(const char* head, const std::vector<Term>& list) {
        out += head;
        append_list(out, list, [&](const Term& t) { append_debug(out, t); });
        out += ')';
    }
};

}  // namespace

void append_debug(std::string& out, const Term& term) { std::visit(DebugWriter{out}, term.node); }

std::string debug(const Term& term) { return appended_text(append_debug, term); }
std::string debug(const Callee& callee) { return appended_text(append_debug_callee, callee); }
std::string debug(const StrPart& part) { return appended_text(append_debug_part, part); }

}  // namespace pel::ast
