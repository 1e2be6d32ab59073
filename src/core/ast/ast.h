// The syntax tree shared by every stage: `Term`, its call node `Call`, the
// call target `Callee` and the string piece `StrPart`.
//
// A tree is a plain value: copying makes an independent deep copy, children
// are owned by their parent. Move trees between stages; copy only where a
// stage needs its own version.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "diag/diag.h"

namespace pel::ast {

// An owning pointer with value semantics: copies are deep. Used where a node
// holds a single child of a type that is not complete yet.
template <class T>
class Box {
public:
    Box(T value) : p_(std::make_unique<T>(std::move(value))) {}
    Box(const Box& other) : p_(std::make_unique<T>(*other.p_)) {}
    Box(Box&&) noexcept = default;
    Box& operator=(const Box& other) {
        if (this != &other) p_ = std::make_unique<T>(*other.p_);
        return *this;
    }
    Box& operator=(Box&&) noexcept = default;
    ~Box() = default;

    T& operator*() { return *p_; }
    const T& operator*() const { return *p_; }
    T* operator->() { return p_.get(); }
    const T* operator->() const { return p_.get(); }
    T* get() { return p_.get(); }
    const T* get() const { return p_.get(); }

private:
    std::unique_ptr<T> p_;
};

struct Term;

struct Int {
    std::int64_t value;
};
struct Float {
    double value;
};
struct Bool {
    bool value;
};
struct Nil {};

// String pieces: literal text (escapes resolved) or an interpolated expression.
struct Text {
    std::string text;
};
struct Interp {
    Box<Term> expr;
};
using StrPart = std::variant<Text, Interp>;

struct Str {
    std::vector<StrPart> parts;
};
struct Atom {
    std::string name;  // without the leading colon
};
struct PyRef {
    std::string path;  // the dotted text after `$`
    bool parenthesized;
};
struct Var {
    std::string name;
    std::optional<std::uint64_t> mark;  // expansion number of a hygienic variable
};
struct Alias {
    std::vector<std::string> segments;
    // Already the full module name, resolved where it was written (inside a macro's `quote`, or in
    // the `@type` of another module): the aliases of the module that holds it no longer apply.
    // Equality and the printer ignore it.
    bool resolved = false;
};
struct List {
    std::vector<Term> items;
};
struct Tuple {
    std::vector<Term> items;
};
struct MapEntry;
struct Map {
    std::vector<MapEntry> entries;
};
struct Pair {
    std::string key;
    Box<Term> value;
};

// Call targets. `origin` is 0 but on a call that a macro's quotation wrote, where the macro
// expander sets it to the number by which it knows the module the macro was written in, so that
// the call's names mean what they mean there. Equality ignores it; the code generator reads only
// whether a `$python` call has one, which says that its text is not the file's.
struct Name {
    std::string name;
    std::uint32_t origin = 0;
};
struct Dot {
    Box<Term> base;
    std::string name;
    bool is_call;  // a parenthesised argument list followed the member name
    std::uint32_t origin = 0;
};
struct Apply {
    Box<Term> fn;
    std::uint32_t origin = 0;
};
using Callee = std::variant<Name, Dot, Apply>;

struct Call {
    Callee callee;
    std::vector<Term> args;
    Span span;

    // The callee's text when it is a `Name`, else nothing.
    const std::string* name() const {
        const Name* n = std::get_if<Name>(&callee);
        return n ? &n->name : nullptr;
    }
    bool is_named(std::string_view text) const {
        const std::string* n = name();
        return n && *n == text;
    }
    std::uint32_t origin() const {
        return std::visit([](const auto& c) { return c.origin; }, callee);
    }
    void set_origin(std::uint32_t origin) {
        std::visit([&](auto& c) { c.origin = origin; }, callee);
    }
};

struct Term {
    using Node = std::variant<Int, Float, Bool, Nil, Str, Atom, PyRef, Var, Alias, List, Tuple, Map, Pair, Call>;
    Node node;

    Term();
    Term(Int v);
    Term(Float v);
    Term(Bool v);
    Term(Nil v);
    Term(Str v);
    Term(Atom v);
    Term(PyRef v);
    Term(Var v);
    Term(Alias v);
    Term(List v);
    Term(Tuple v);
    Term(Map v);
    Term(Pair v);
    Term(Call v);
    // A node of type `T` as its default constructor makes it, to be filled where it stands.
    template <class T>
    explicit Term(std::in_place_type_t<T> type) : node(type) {}
    Term(const Term&);
    Term(Term&&) noexcept;
    Term& operator=(const Term&);
    Term& operator=(Term&&) noexcept;
    // A term that holds no other term goes at once; any other is taken apart
    // without unbounded recursion, so that trees of any depth can be dropped.
    ~Term();

    template <class T>
    bool is() const {
        return std::holds_alternative<T>(node);
    }
    template <class T>
    T* as() {
        return std::get_if<T>(&node);
    }
    template <class T>
    const T* as() const {
        return std::get_if<T>(&node);
    }
    // The call when this is a `Call` whose callee is the plain name `text`.
    const Call* call_named(std::string_view text) const {
        const Call* c = as<Call>();
        return c && c->is_named(text) ? c : nullptr;
    }
    Call* call_named(std::string_view text) {
        Call* c = as<Call>();
        return c && c->is_named(text) ? c : nullptr;
    }

    // A call of the plain name `name`.
    static Term call(std::string_view name, std::vector<Term> args, std::uint32_t line, std::uint32_t col);
    // The value of the first matching `Pair`, searching the arguments from the last to the first
    // and each `List` argument from its first element; nested terms are not entered.
    static const Term* keyword_arg(std::span<const Term> args, std::string_view key);
    // The text of a `Str` made only of literal text.
    static std::optional<std::string> as_plain_str(const Term& term);
    // Copies of the statements of a `__block__` call, or of the term itself.
    static std::vector<Term> as_block(const Term& term);

    // False for a leaf, known by its kind alone: a term that can hold no other term.
    bool may_hold_terms() const;

private:
    // What a container holds is looked at out of line: inlined into a destructor, g++ 12 at -O2
    // loses track of which alternative is live and warns of uninitialised reads.
    void drop_children();
};

struct MapEntry {
    Term key;
    Term value;
};

// Defined once `MapEntry` is complete: building the variant needs the
// destructors of every alternative, `Map`'s vector of entries included.
inline Term::Term() : node(Nil{}) {}
inline Term::Term(Int v) : node(v) {}
inline Term::Term(Float v) : node(v) {}
inline Term::Term(Bool v) : node(v) {}
inline Term::Term(Nil v) : node(v) {}
inline Term::Term(Str v) : node(std::move(v)) {}
inline Term::Term(Atom v) : node(std::move(v)) {}
inline Term::Term(PyRef v) : node(std::move(v)) {}
inline Term::Term(Var v) : node(std::move(v)) {}
inline Term::Term(Alias v) : node(std::move(v)) {}
inline Term::Term(List v) : node(std::move(v)) {}
inline Term::Term(Tuple v) : node(std::move(v)) {}
inline Term::Term(Map v) : node(std::move(v)) {}
inline Term::Term(Pair v) : node(std::move(v)) {}
inline Term::Term(Call v) : node(std::move(v)) {}
inline Term::Term(const Term&) = default;
inline Term::Term(Term&&) noexcept = default;
inline Term& Term::operator=(const Term&) = default;
inline Term& Term::operator=(Term&&) noexcept = default;
inline Term::~Term() {
    if (may_hold_terms()) drop_children();
}

// The position of the kind `T` among the alternatives of `Term::Node`: what `node.index()` is for
// a term of that kind, to switch on.
template <class T, class Variant = Term::Node>
struct KindIndex;
template <class T, class... Kinds>
struct KindIndex<T, std::variant<Kinds...>> {
    static constexpr std::size_t value = [] {
        constexpr bool is[] = {std::is_same_v<T, Kinds>...};
        std::size_t at = 0;
        while (!is[at]) ++at;
        return at;
    }();
};
template <class T>
inline constexpr std::size_t kind_index = KindIndex<T>::value;

inline bool Term::may_hold_terms() const {
    // One test of a bit, where testing each kind would compare the index six times.
    constexpr unsigned holding = 1u << kind_index<Str> | 1u << kind_index<List> | 1u << kind_index<Tuple> |
                                 1u << kind_index<Map> | 1u << kind_index<Pair> | 1u << kind_index<Call>;
    return (holding >> node.index()) & 1u;
}

// The statements of a `__block__` call, or the term itself, without copying.
std::span<const Term> block_items(const Term& term);

// The sections of a do-block, as bits of the set of sections that a block form takes.
enum Section : unsigned { kDoSection = 1, kElseSection = 2, kRescueSection = 4, kAfterSection = 8 };

// Why the do-block sections among a block form's own keyword arguments do not fit it, and where: one
// that the form does not take ("case does not take else:", at the call), or one it takes given twice
// ("if does not take a second else", at the second section, or at the call when that has no position),
// which a keyword lookup would drop without a word. Nothing when they fit. `form` names the form as
// the message shows it.
struct MisplacedSection {
    std::string message;
    Span span;
};
std::optional<MisplacedSection> misplaced_section(const Call& call, std::string_view form, unsigned taken);

// Calls `visit` on each direct child of the term, in order, until it returns true: a pair's value,
// list and tuple items, map keys and values, string interpolations, and a call's dotted base or
// applied function followed by its arguments. Returns whether a call returned true. A box
// emptied by a move holds no child, so a term that was moved from can be walked too.
template <class Visit>
bool any_child(const Term& term, Visit&& visit) {
    auto boxed = [&](const Box<Term>& box) { return box.get() && visit(*box); };
    if (const Call* call = term.as<Call>()) {
        if (const Dot* dot = std::get_if<Dot>(&call->callee)) {
            if (boxed(dot->base)) return true;
        } else if (const Apply* apply = std::get_if<Apply>(&call->callee)) {
            if (boxed(apply->fn)) return true;
        }
        for (const Term& arg : call->args) {
            if (visit(arg)) return true;
        }
        return false;
    }
    if (const Pair* pair = term.as<Pair>()) return boxed(pair->value);
    const std::vector<Term>* items = nullptr;
    if (const List* list = term.as<List>()) items = &list->items;
    if (const Tuple* tuple = term.as<Tuple>()) items = &tuple->items;
    if (items) {
        for (const Term& item : *items) {
            if (visit(item)) return true;
        }
        return false;
    }
    if (const Map* map = term.as<Map>()) {
        for (const MapEntry& entry : map->entries) {
            if (visit(entry.key) || visit(entry.value)) return true;
        }
        return false;
    }
    if (const Str* str = term.as<Str>()) {
        for (const StrPart& part : str->parts) {
            const Interp* interp = std::get_if<Interp>(&part);
            if (interp && boxed(interp->expr)) return true;
        }
    }
    return false;
}

// `any_child` for a term that may be changed: `visit` takes each direct child by reference.
template <class Visit>
void each_child(Term& term, Visit&& visit) {
    any_child(std::as_const(term), [&](const Term& child) {
        visit(const_cast<Term&>(child));
        return false;
    });
}

// Module name segments as written in source: {"Shop", "Item"} gives "Shop.Item".
std::string join_dotted(std::span<const std::string> segments);

// A module's aliases: short name to the full module name segments.
using AliasMap = std::map<std::string, std::vector<std::string>>;
// The full module name that `segments` means in a module with `aliases`: only the first segment is
// looked up, and once (an alias never resolves through another).
std::vector<std::string> resolve_alias(const AliasMap& aliases, std::span<const std::string> segments);

// A variable with a hygiene mark as the text of a splice writes it, since text carries no marks: the
// name, "__pel" and the mark, with a final "?" or "!" of the name kept last so that the text still
// reads as one name ("x__pel3", "ok__pel3?").
std::string marked_name_text(std::string_view name, std::uint64_t mark);
// The variable that such a name stands for; nothing for a name without a mark.
std::optional<Var> var_from_marked_text(std::string_view text);

// Where a position of text parsed on its own (from 1:1) stands in a file where that text begins at
// `start`: one on the text's first line moves right by `start`'s column, and every one down by its line.
Span position_in_file(Span in_text, Span start);
// `position_in_file` for every position in `term`.
void move_positions(Term& term, Span start);
// Every position in `term` set to `at`.
void set_positions(Term& term, Span at);

// The call that the macro expander gives an `@example` as its second argument when its `pel>` lines
// call macros: its arguments are the expressions of those lines after expansion, in order. No source
// text can write a call of this name.
inline constexpr std::string_view doctest_expressions = "%doctests%";

// Trees nested deeper than this are refused by the stages that walk them
// recursively; the parser builds operator chains of any length, and macros
// build values deeper than this.
inline constexpr std::size_t max_tree_depth = 10'000;

// Where `term` nests more than `limit` levels deep (the term itself is level
// 1): the span of the first too-deep call, or of the nearest call around the
// first too-deep term that is no call. Nothing when the tree is shallow
// enough. Walks without recursion, so any tree can be checked.
std::optional<Span> find_too_deep(const Term& term, std::size_t limit);

bool operator==(const Term& a, const Term& b);
bool operator==(const Callee& a, const Callee& b);
bool operator==(const StrPart& a, const StrPart& b);

// What an appending writer writes for one value, as a string of its own.
template <class T>
std::string appended_text(void (*append)(std::string&, const T&), const T& value) {
    std::string out;
    append(out, value);
    return out;
}

// Debug text, as quoted by messages ("found {}").
std::string debug(const Term& term);
std::string debug(const Callee& callee);
std::string debug(const StrPart& part);
void append_debug(std::string& out, const Term& term);

// A text in double quotes with the debug escapes (\t \r \n \\ \" \0 and \u{..}).
std::string debug_quoted(std::string_view text);
void append_debug_quoted(std::string& out, std::string_view text);
// The float form of debug text: "1.0", "1e16", "1e-5", "NaN", "-inf".
std::string debug_float(double value);

// The fewest significant digits that read back as `magnitude` (finite, not
// negative) and the decimal exponent of the first one: 1500.0 gives "15" and 3,
// 0.0 gives "0" and 0.
struct ShortestDigits {
    std::string digits;
    int exponent;
};
ShortestDigits shortest_digits(double magnitude);
// Those digits written positionally, never with an exponent, and without a
// trailing ".0": 1e20 gives "100000000000000000000", 1.5e-7 "0.00000015".
void append_positional_digits(std::string& out, double magnitude);
// Any double so written, with its sign: 2.0 gives "2", -0.0 "-0", 1e23 a 1
// and 23 zeros; "nan", "-nan", "inf" and "-inf" for the special values.
std::string plain_float_text(double value);

}  // namespace pel::ast
