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

class Writer {
public:
    explicit Writer(std::vector<std::uint8_t>& out) : out_(out) {}

    void tag(Tag t) { out_.push_back(static_cast<std::uint8_t>(t)); }
    void number(std::uint64_t value) {
        while (value >= 0x80) {
            out_.push_back(static_cast<std::uint8_t>(value | 0x80));
            value >>= 7;
        }
        out_.push_back(static_cast<std::uint8_t>(value));
    }
    void signed_number(std::int64_t value) {
        auto bits = static_cast<std::uint64_t>(value);
        number((bits << 1) ^ (value < 0 ? ~std::uint64_t{0} : 0));
    }
    void text(std::string_view text) {
        number(text.size());
        out_.insert(out_.end(), text.begin(), text.end());
    }
    void span(Span at) {
        signed_number(static_cast<std::int64_t>(at.line) - static_cast<std::int64_t>(last_line_));
        number(at.col);
        last_line_ = at.line;
    }
    void raw(const void* data, std::size_t size) {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        out_.insert(out_.end(), bytes, bytes + size);
    }

private:
    std::vector<std::uint8_t>& out_;
    std::uint32_t last_line_ = 0;
};

class Reader {
public:
    explicit Reader(const std::vector<std::uint8_t>& in) : in_(in) {}

    Tag tag() { return static_cast<Tag>(in_[pos_++]); }
    std::uint64_t number() {
        std::uint64_t value = 0;
        for (int shift = 0;; shift += 7) {
            std::uint8_t byte = in_[pos_++];
            value |= std::uint64_t{byte & 0x7fu} << shift;
            if (byte < 0x80) return value;
        }
    }
    std::int64_t signed_number() {
        std::uint64_t bits = number();
        return static_cast<std::int64_t>((bits >> 1) ^ (~(bits & 1) + 1));
    }
    std::string text() {
        std::size_t size = number();
        std::string out(reinterpret_cast<const char*>(in_.data() + pos_), size);
        pos_ += size;
        return out;
    }
    Span span() {
        last_line_ = static_cast<std::uint32_t>(static_cast<std::int64_t>(last_line_) + signed_number());
        return Span{last_line_, static_cast<std::uint32_t>(number())};
    }
    void raw(void* data, std::size_t size) {
        std::memcpy(data, in_.data() + pos_, size);
        pos_ += size;
    }

private:
    const std::vector<std::uint8_t>& in_;
    std::size_t pos_ = 0;
    std::uint32_t last_line_ = 0;
};

// Writes the node without its children.
void write_node(Writer& w, const Term& term) {
    if (const Call* call = term.as<Call>()) {
        if (const Name* name = std::get_if<Name>(&call->callee)) {
            w.tag(Tag::NameCall);
            w.text(name->name);
        } else if (const Dot* dot = std::get_if<Dot>(&call->callee)) {
            w.tag(dot->is_call ? Tag::DotCallWithParens : Tag::DotCall);
            w.text(dot->name);
        } else {
            w.tag(Tag::ApplyCall);
        }
        w.number(call->args.size());
        w.span(call->span);
    } else if (const Var* var = term.as<Var>()) {
        w.tag(var->mark ? Tag::MarkedVar : Tag::Var);
        w.text(var->name);
        if (var->mark) w.number(*var->mark);
    } else if (const Int* n = term.as<Int>()) {
        w.tag(Tag::Int);
        w.signed_number(n->value);
    } else if (const List* list = term.as<List>()) {
        w.tag(Tag::List);
        w.number(list->items.size());
    } else if (const Pair* pair = term.as<Pair>()) {
        w.tag(Tag::Pair);
        w.text(pair->key);
    } else if (const Atom* atom = term.as<Atom>()) {
        w.tag(Tag::Atom);
        w.text(atom->name);
    } else if (const Tuple* tuple = term.as<Tuple>()) {
        w.tag(Tag::Tuple);
        w.number(tuple->items.size());
    } else if (const Str* str = term.as<Str>()) {
        w.tag(Tag::Str);
        w.number(str->parts.size());
        for (const StrPart& part : str->parts) {
            const Text* text = std::get_if<Text>(&part);
            w.number(text ? 0 : 1);
            if (text) w.text(text->text);
        }
    } else if (const Alias* alias = term.as<Alias>()) {
        w.tag(Tag::Alias);
        w.number(alias->segments.size());
        for (const std::string& segment : alias->segments) w.text(segment);
    } else if (const Map* map = term.as<Map>()) {
        w.tag(Tag::Map);
        w.number(map->entries.size());
    } else if (const Float* x = term.as<Float>()) {
        w.tag(Tag::Float);
        w.raw(&x->value, sizeof x->value);
    } else if (const Bool* b = term.as<Bool>()) {
        w.tag(b->value ? Tag::True : Tag::False);
    } else if (const PyRef* ref = term.as<PyRef>()) {
        w.tag(ref->parenthesized ? Tag::PyRefParen : Tag::PyRef);
        w.text(ref->path);
    } else {
        w.tag(Tag::Nil);
    }
}

// A box that a move emptied comes back holding nil, so that every node has
// the children its header promises.
const Term& boxed(const Box<Term>& box) {
    static const Term nil;
    return box.get() ? *box : nil;
}

// The node's children in the order of `any_child`, each handed to `visit`.
template <class Visit>
void for_each_child(const Term& term, Visit visit) {
    if (const Call* call = term.as<Call>()) {
        if (const Dot* dot = std::get_if<Dot>(&call->callee)) visit(boxed(dot->base));
        if (const Apply* apply = std::get_if<Apply>(&call->callee)) visit(boxed(apply->fn));
        for (const Term& arg : call->args) visit(arg);
    } else if (const Pair* pair = term.as<Pair>()) {
        visit(boxed(pair->value));
    } else if (const List* list = term.as<List>()) {
        for (const Term& item : list->items) visit(item);
    } else if (const Tuple* tuple = term.as<Tuple>()) {
        for (const Term& item : tuple->items) visit(item);
    } else if (const Map* map = term.as<Map>()) {
        for (const MapEntry& entry : map->entries) {
            visit(entry.key);
            visit(entry.value);
        }
    } else if (const Str* str = term.as<Str>()) {
        for (const StrPart& part : str->parts) {
            if (const Interp* interp = std::get_if<Interp>(&part)) visit(boxed(interp->expr));
        }
    }
}

// Makes the node at `slot` and hands `child` the slot of each of its children, in order.
template <class Child>
void read_node(Reader& r, Term& slot, Child child) {
    Tag tag = r.tag();
    switch (tag) {
    case Tag::Int: slot.node.emplace<Int>(Int{r.signed_number()}); return;
    case Tag::Float: {
        double value;
        r.raw(&value, sizeof value);
        slot.node.emplace<Float>(Float{value});
        return;
    }
    case Tag::False:
    case Tag::True: slot.node.emplace<Bool>(Bool{tag == Tag::True}); return;
    case Tag::Nil: slot.node.emplace<Nil>(); return;
    case Tag::Str: {
        Str& str = slot.node.emplace<Str>();
        std::size_t count = r.number();
        str.parts.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            if (r.number() == 0) {
                str.parts.emplace_back(std::in_place_type<Text>, Text{r.text()});
            } else {
                str.parts.emplace_back(std::in_place_type<Interp>, Interp{Term()});
            }
        }
        for (StrPart& part : str.parts) {
            if (Interp* interp = std::get_if<Interp>(&part)) child(*interp->expr);
        }
        return;
    }
    case Tag::Atom: slot.node.emplace<Atom>(Atom{r.text()}); return;
    case Tag::PyRef:
    case Tag::PyRefParen: slot.node.emplace<PyRef>(PyRef{r.text(), tag == Tag::PyRefParen}); return;
    case Tag::Var: slot.node.emplace<Var>(Var{r.text(), std::nullopt}); return;
    case Tag::MarkedVar: {
        std::string name = r.text();
        slot.node.emplace<Var>(Var{std::move(name), r.number()});
        return;
    }
    case Tag::Alias: {
        Alias& alias = slot.node.emplace<Alias>();
        std::size_t count = r.number();
        alias.segments.reserve(count);
        for (std::size_t i = 0; i < count; ++i) alias.segments.push_back(r.text());
        return;
    }
    case Tag::List:
    case Tag::Tuple: {
        std::vector<Term>& items =
            tag == Tag::List ? slot.node.emplace<List>().items : slot.node.emplace<Tuple>().items;
        items.resize(r.number());
        for (Term& item : items) child(item);
        return;
    }
    case Tag::Map: {
        Map& map = slot.node.emplace<Map>();
        map.entries.resize(r.number());
        for (MapEntry& entry : map.entries) {
            child(entry.key);
            child(entry.value);
        }
        return;
    }
    case Tag::Pair: {
        Pair& pair = slot.node.emplace<Pair>(Pair{r.text(), Term()});
        child(*pair.value);
        return;
    }
    case Tag::NameCall:
    case Tag::DotCall:
    case Tag::DotCallWithParens:
    case Tag::ApplyCall: break;
    }
    Callee callee = tag == Tag::ApplyCall ? Callee(Apply{Term()})
                    : tag == Tag::NameCall ? Callee(Name{r.text()})
                                           : Callee(Dot{Term(), r.text(), tag == Tag::DotCallWithParens});
    std::size_t argc = r.number();
    Span at = r.span();
    Call& call = slot.node.emplace<Call>(Call{std::move(callee), std::vector<Term>(argc), at});
    if (Dot* dot = std::get_if<Dot>(&call.callee)) child(*dot->base);
    if (Apply* apply = std::get_if<Apply>(&call.callee)) child(*apply->fn);
    for (Term& arg : call.args) child(arg);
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
        std::size_t first_child = pending.size();
        for_each_child(*next.term,
                       [&](const Term& child) { pending.push_back({&child, next.depth + 1, next.nearest_call}); });
        std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(first_child), pending.end());
    }
    out.packed.bytes.shrink_to_fit();
    return out;
}

PackedTree pack(const Term& tree) { return pack(tree, std::numeric_limits<std::size_t>::max()).packed; }

UnpackedTree unpack(const PackedTree& packed, std::size_t depth_limit) {
    struct Pending {
        Term* slot;
        std::size_t depth;
        Span nearest_call;
    };
    UnpackedTree out;
    Reader r(packed.bytes);
    std::vector<Pending> pending{{&out.tree, 1, Span{}}};
    while (!pending.empty()) {
        Pending next = pending.back();
        pending.pop_back();
        std::size_t first_child = pending.size();
        read_node(r, *next.slot, [&](Term& child) { pending.push_back({&child, next.depth + 1, Span{}}); });
        if (const Call* call = next.slot->as<Call>()) next.nearest_call = call->span;
        // The first node in source order past the limit, as `find_too_deep` finds it.
        if (next.depth > depth_limit) {
            out.tree = Term();
            out.too_deep = next.nearest_call;
            return out;
        }
        for (auto it = pending.begin() + static_cast<std::ptrdiff_t>(first_child); it != pending.end(); ++it) {
            it->nearest_call = next.nearest_call;
        }
        std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(first_child), pending.end());
    }
    return out;
}

}  // namespace pel::ast
