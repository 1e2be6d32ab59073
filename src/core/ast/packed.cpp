#include "ast/packed.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>

namespace pel::ast {
namespace {

// A node's first byte. What follows it: numbers as variable-length integers,
// texts as their length and bytes, positions as the line's difference from
// the last position written and the column; then the node's children, each a
// node, in the order of `any_child`. A string writes all its parts' kinds and
// texts before the interpolations, so that unpacking makes the whole list
// before it reads a child.
enum class Tag : std::uint8_t {
    Int,         // value
    Float,       // 8 bytes
    False,
    True,
    Nil,
    Str,         // part count; each part: 0 and a text, or 1; the interpolations
    Atom,        // text
    PyRef,       // text
    PyRefParen,  // text
    Var,         // text
    MarkedVar,   // text, mark
    Alias,       // segment count, texts
    List,        // item count, items
    Tuple,       // item count, items
    Map,         // entry count, then key and value of each
    Pair,        // key text, value
    NameCall,    // name text, argument count, position, arguments
    DotCall,     // member text, argument count, position, base, arguments
    DotCallWithParens,
    ApplyCall,   // argument count, position, function, arguments
};

// Writes into `out`, which it grows ahead of each write and cuts to what was written at the end.
class Writer {
public:
    explicit Writer(std::vector<std::uint8_t>& out) : out_(out) {}

    void tag(Tag t) { *room(1)++ = static_cast<std::uint8_t>(t); }
    void number(std::uint64_t value) {
        std::uint8_t*& at = room(10);
        while (value >= 0x80) {
            *at++ = static_cast<std::uint8_t>(value | 0x80);
            value >>= 7;
        }
        *at++ = static_cast<std::uint8_t>(value);
    }
    void signed_number(std::int64_t value) {
        auto bits = static_cast<std::uint64_t>(value);
        number((bits << 1) ^ (value < 0 ? ~std::uint64_t{0} : 0));
    }
    void text(std::string_view text) {
        number(text.size());
        raw(text.data(), text.size());
    }
    void span(Span at) {
        signed_number(static_cast<std::int64_t>(at.line) - static_cast<std::int64_t>(last_line_));
        number(at.col);
        last_line_ = at.line;
    }
    void raw(const void* data, std::size_t size) {
        if (size == 0) return;
        std::uint8_t*& at = room(size);
        std::memcpy(at, data, size);
        at += size;
    }
    void finish() {
        out_.resize(written());
        out_.shrink_to_fit();
    }

private:
    // The write position, with room for `size` bytes after it.
    std::uint8_t*& room(std::size_t size) {
        if (static_cast<std::size_t>(end_ - at_) < size) grow(size);
        return at_;
    }
    [[gnu::noinline]] void grow(std::size_t size) {
        std::size_t used = written();
        out_.resize(std::max(2 * out_.size(), used + size + 4096));
        at_ = out_.data() + used;
        end_ = out_.data() + out_.size();
    }
    std::size_t written() const { return at_ ? static_cast<std::size_t>(at_ - out_.data()) : 0; }

    std::vector<std::uint8_t>& out_;
    std::uint8_t* at_ = nullptr;
    std::uint8_t* end_ = nullptr;
    std::uint32_t last_line_ = 0;
};

class Reader {
public:
    explicit Reader(const std::vector<std::uint8_t>& in) : at_(in.data()) {}

    Tag tag() { return static_cast<Tag>(*at_++); }
    std::uint64_t number() {
        std::uint64_t value = 0;
        for (int shift = 0;; shift += 7) {
            std::uint8_t byte = *at_++;
            value |= std::uint64_t{byte & 0x7fu} << shift;
            if (byte < 0x80) return value;
        }
    }
    std::int64_t signed_number() {
        std::uint64_t bits = number();
        return static_cast<std::int64_t>((bits >> 1) ^ (~(bits & 1) + 1));
    }
    void text(std::string& out) {
        std::size_t size = number();
        out.assign(reinterpret_cast<const char*>(at_), size);
        at_ += size;
    }
    Span span() {
        last_line_ = static_cast<std::uint32_t>(static_cast<std::int64_t>(last_line_) + signed_number());
        return Span{last_line_, static_cast<std::uint32_t>(number())};
    }
    void raw(void* data, std::size_t size) {
        std::memcpy(data, at_, size);
        at_ += size;
    }

private:
    const std::uint8_t* at_;
    std::uint32_t last_line_ = 0;
};

// Writes the node without its children.
void write_node(Writer& w, const Term& term) {
    switch (term.node.index()) {
    case kind_index<Call>: {
        const Call& call = *term.as<Call>();
        if (const Name* name = std::get_if<Name>(&call.callee)) {
            w.tag(Tag::NameCall);
            w.text(name->name);
        } else if (const Dot* dot = std::get_if<Dot>(&call.callee)) {
            w.tag(dot->is_call ? Tag::DotCallWithParens : Tag::DotCall);
            w.text(dot->name);
        } else {
            w.tag(Tag::ApplyCall);
        }
        w.number(call.args.size());
        w.span(call.span);
        return;
    }
    case kind_index<Var>: {
        const Var& var = *term.as<Var>();
        w.tag(var.mark ? Tag::MarkedVar : Tag::Var);
        w.text(var.name);
        if (var.mark) w.number(*var.mark);
        return;
    }
    case kind_index<Int>:
        w.tag(Tag::Int);
        w.signed_number(term.as<Int>()->value);
        return;
    case kind_index<List>:
        w.tag(Tag::List);
        w.number(term.as<List>()->items.size());
        return;
    case kind_index<Pair>:
        w.tag(Tag::Pair);
        w.text(term.as<Pair>()->key);
        return;
    case kind_index<Atom>:
        w.tag(Tag::Atom);
        w.text(term.as<Atom>()->name);
        return;
    case kind_index<Tuple>:
        w.tag(Tag::Tuple);
        w.number(term.as<Tuple>()->items.size());
        return;
    case kind_index<Str>: {
        const Str& str = *term.as<Str>();
        w.tag(Tag::Str);
        w.number(str.parts.size());
        for (const StrPart& part : str.parts) {
            const Text* text = std::get_if<Text>(&part);
            w.number(text ? 0 : 1);
            if (text) w.text(text->text);
        }
        return;
    }
    case kind_index<Alias>: {
        const Alias& alias = *term.as<Alias>();
        w.tag(Tag::Alias);
        w.number(alias.segments.size());
        for (const std::string& segment : alias.segments) w.text(segment);
        return;
    }
    case kind_index<Map>:
        w.tag(Tag::Map);
        w.number(term.as<Map>()->entries.size());
        return;
    case kind_index<Float>:
        w.tag(Tag::Float);
        w.raw(&term.as<Float>()->value, sizeof(double));
        return;
    case kind_index<Bool>: w.tag(term.as<Bool>()->value ? Tag::True : Tag::False); return;
    case kind_index<PyRef>: {
        const PyRef& ref = *term.as<PyRef>();
        w.tag(ref.parenthesized ? Tag::PyRefParen : Tag::PyRef);
        w.text(ref.path);
        return;
    }
    default: w.tag(Tag::Nil); return;
    }
}

// A box that a move emptied comes back holding nil, so that every node has
// the children its header promises.
const Term& boxed(const Box<Term>& box) {
    static const Term nil;
    return box.get() ? *box : nil;
}

// The node's children, each handed to `visit`, in the reverse of the order of `any_child`: the
// order in which a stack that they are pushed on gives them back in source order.
template <class Visit>
void for_each_child_backwards(const Term& term, Visit visit) {
    auto backwards = [&](const std::vector<Term>& items) {
        for (auto it = items.rbegin(); it != items.rend(); ++it) visit(*it);
    };
    switch (term.node.index()) {
    case kind_index<Call>: {
        const Call& call = *term.as<Call>();
        backwards(call.args);
        if (const Dot* dot = std::get_if<Dot>(&call.callee)) visit(boxed(dot->base));
        if (const Apply* apply = std::get_if<Apply>(&call.callee)) visit(boxed(apply->fn));
        return;
    }
    case kind_index<List>: backwards(term.as<List>()->items); return;
    case kind_index<Tuple>: backwards(term.as<Tuple>()->items); return;
    case kind_index<Pair>: visit(boxed(term.as<Pair>()->value)); return;
    case kind_index<Map>: {
        const std::vector<MapEntry>& entries = term.as<Map>()->entries;
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
            visit(it->value);
            visit(it->key);
        }
        return;
    }
    case kind_index<Str>: {
        const std::vector<StrPart>& parts = term.as<Str>()->parts;
        for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
            if (const Interp* interp = std::get_if<Interp>(&*it)) visit(boxed(interp->expr));
        }
        return;
    }
    default: return;
    }
}

// Where the next node read goes: at the end of a list whose room was reserved (so that the nodes
// before it stay where they are), or into a slot that holds nil.
struct Place {
    std::vector<Term>* items;
    Term* slot;

    template <class T>
    T& make() {
        if (items) return *items->emplace_back(std::in_place_type<T>).template as<T>();
        return slot->node.emplace<T>();
    }
    // A node whose kind has no default value: one that holds a box.
    template <class T>
    T& make(T value) {
        if (items) return *items->emplace_back(std::move(value)).template as<T>();
        return slot->node.emplace<T>(std::move(value));
    }
};

// A node to read, and how deep it lies.
struct Pending {
    Place place;
    std::size_t depth;
    Span nearest_call;
};

// Reads a node into its place, and pushes the places of its children so that they come off
// `pending` in source order; the node, for the depth check.
const Term& read_node(Reader& r, const Pending& next, std::vector<Pending>& pending) {
    Tag tag = r.tag();
    Place place = next.place;
    std::size_t depth = next.depth + 1;
    auto push_slot = [&](Term& slot, Span nearest) { pending.push_back({{nullptr, &slot}, depth, nearest}); };
    // The items of a list go at its end one after the other: its place is pushed once per item.
    auto push_items = [&](std::vector<Term>& items, std::size_t count, Span nearest) {
        items.reserve(count);
        for (std::size_t i = 0; i < count; ++i) pending.push_back({{&items, nullptr}, depth, nearest});
    };
    auto placed = [&]() -> const Term& { return place.items ? place.items->back() : *place.slot; };
    switch (tag) {
    case Tag::Int: place.make<Int>().value = r.signed_number(); return placed();
    case Tag::Float: r.raw(&place.make<Float>().value, sizeof(double)); return placed();
    case Tag::False:
    case Tag::True: place.make<Bool>().value = tag == Tag::True; return placed();
    case Tag::Nil: place.make<Nil>(); return placed();
    case Tag::Str: {
        Str& str = place.make<Str>();
        std::size_t count = r.number();
        str.parts.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            if (r.number() == 0) {
                r.text(std::get<Text>(str.parts.emplace_back(std::in_place_type<Text>)).text);
            } else {
                str.parts.emplace_back(std::in_place_type<Interp>, Interp{Term()});
            }
        }
        for (auto it = str.parts.rbegin(); it != str.parts.rend(); ++it) {
            if (Interp* interp = std::get_if<Interp>(&*it)) push_slot(*interp->expr, next.nearest_call);
        }
        return placed();
    }
    case Tag::Atom: r.text(place.make<Atom>().name); return placed();
    case Tag::PyRef:
    case Tag::PyRefParen: {
        PyRef& ref = place.make<PyRef>();
        r.text(ref.path);
        ref.parenthesized = tag == Tag::PyRefParen;
        return placed();
    }
    case Tag::Var: r.text(place.make<Var>().name); return placed();
    case Tag::MarkedVar: {
        Var& var = place.make<Var>();
        r.text(var.name);
        var.mark = r.number();
        return placed();
    }
    case Tag::Alias: {
        Alias& alias = place.make<Alias>();
        alias.segments.resize(r.number());
        for (std::string& segment : alias.segments) r.text(segment);
        return placed();
    }
    case Tag::List: push_items(place.make<List>().items, r.number(), next.nearest_call); return placed();
    case Tag::Tuple: push_items(place.make<Tuple>().items, r.number(), next.nearest_call); return placed();
    case Tag::Map: {
        Map& map = place.make<Map>();
        map.entries.resize(r.number());
        for (auto it = map.entries.rbegin(); it != map.entries.rend(); ++it) {
            push_slot(it->value, next.nearest_call);
            push_slot(it->key, next.nearest_call);
        }
        return placed();
    }
    case Tag::Pair: {
        Pair& pair = place.make(Pair{std::string(), Term()});
        r.text(pair.key);
        push_slot(*pair.value, next.nearest_call);
        return placed();
    }
    case Tag::NameCall:
    case Tag::DotCall:
    case Tag::DotCallWithParens:
    case Tag::ApplyCall: break;
    }
    Call& call = place.make<Call>();
    if (tag == Tag::NameCall) {
        r.text(std::get<Name>(call.callee).name);
    } else if (tag == Tag::ApplyCall) {
        call.callee.emplace<Apply>(Apply{Term()});
    } else {
        Dot& dot = call.callee.emplace<Dot>(Dot{Term(), std::string(), tag == Tag::DotCallWithParens});
        r.text(dot.name);
    }
    std::size_t argc = r.number();
    call.span = r.span();
    push_items(call.args, argc, call.span);
    if (Dot* dot = std::get_if<Dot>(&call.callee)) push_slot(*dot->base, call.span);
    if (Apply* apply = std::get_if<Apply>(&call.callee)) push_slot(*apply->fn, call.span);
    return placed();
}

}  // namespace

CheckedPack pack(const Term& tree, std::size_t depth_limit) {
    struct Pending {
        const Term* term;
        std::size_t depth;
        Span nearest_call;
    };
    CheckedPack out;
    Writer w(out.packed.bytes);
    std::vector<Pending> pending{{&tree, 1, Span{}}};
    while (!pending.empty()) {
        Pending next = pending.back();
        pending.pop_back();
        if (const Call* call = next.term->as<Call>()) next.nearest_call = call->span;
        // The first node in source order past the limit, as `find_too_deep` finds it.
        if (next.depth > depth_limit) {
            out.packed = {};
            out.too_deep = next.nearest_call;
            return out;
        }
        write_node(w, *next.term);
        for_each_child_backwards(*next.term, [&](const Term& child) {
            pending.push_back({&child, next.depth + 1, next.nearest_call});
        });
    }
    w.finish();
    return out;
}

PackedTree pack(const Term& tree) { return pack(tree, std::numeric_limits<std::size_t>::max()).packed; }

UnpackedTree unpack(const PackedTree& packed, std::size_t depth_limit) {
    UnpackedTree out;
    Reader r(packed.bytes);
    std::vector<Pending> pending{{{nullptr, &out.tree}, 1, Span{}}};
    while (!pending.empty()) {
        Pending next = pending.back();
        pending.pop_back();
        const Term& node = read_node(r, next, pending);
        // The first node in source order past the limit, as `find_too_deep` finds it.
        if (next.depth > depth_limit) {
            const Call* call = node.as<Call>();
            out.too_deep = call ? call->span : next.nearest_call;
            out.tree = Term();
            return out;
        }
    }
    return out;
}

}  // namespace pel::ast
