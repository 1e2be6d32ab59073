#include "printer/printer.h"

#include <array>
#include <utility>

#include "printer/internal.h"

namespace pel::printer {

namespace {

using ast::Call;
using ast::Term;

struct OpEntry {
    std::string_view name;
    int prec;
};

// Differs from the parser's table on purpose: `|`, `::` and `\\` bind
// tightest, and `in` and `->` are not operators here.
constexpr std::array<OpEntry, 23> operators = {{
    {"=", 1},  {"when", 2}, {"<-", 3}, {"or", 4},  {"and", 5}, {"==", 6},  {"!=", 6},    {"<", 7},
    {">", 7},  {"<=", 7},   {">=", 7}, {"|>", 8},  {"++", 9},  {"<>", 9},  {"..", 10},   {"+", 11},
    {"-", 11}, {"*", 12},   {"/", 12}, {"//", 12}, {"|", 13},  {"::", 13}, {"\\\\", 13},
}};
// Also the precedence of every name that is not an operator.
constexpr int tightest = 13;

const OpEntry* find_operator(std::string_view name) {
    for (const OpEntry& entry : operators) {
        if (entry.name == name) return &entry;
    }
    return nullptr;
}

// The name of a call whose callee is a plain name that is an operator.
const std::string* operator_name(const Term& term) {
    const Call* call = term.as<Call>();
    if (!call) return nullptr;
    const std::string* name = call->name();
    return name && is_operator(*name) ? name : nullptr;
}

void print_in_parens_if_operator(const Term& term, int level, std::string& out) {
    bool wrap = operator_name(term) != nullptr;
    if (wrap) out += '(';
    print_term(term, level, out);
    if (wrap) out += ')';
}

void print_call_args(const Call& call, int level, std::string& out) {
    out += '(';
    print_args(call.args, level, out);
    out += ')';
}

bool is_prefix_operator(std::string_view name) {
    return name == "&" || name == "-" || name == "^" || name == "not" || name == "await";
}

// `%Alias{...}`, `%Alias{base | ...}` and `%{base | ...}`; false when the call
// lacks an argument that the layout reads, so it prints as a plain call.
bool print_struct_form(std::string_view name, const Call& call, int level, std::string& out) {
    bool is_struct = name == "%struct%";
    bool is_struct_update = name == "%struct_update%";
    if (!is_struct && !is_struct_update && name != "%map_update%") return false;
    std::size_t needed = is_struct_update ? 3 : 2;
    if (call.args.size() < needed) return false;

    out += '%';
    std::size_t next = 0;
    if (name != "%map_update%") print_term(call.args[next++], level, out);
    out += '{';
    if (!is_struct) {
        print_term(call.args[next++], level, out);
        out += " | ";
    }
    if (const ast::List* pairs = call.args[next].as<ast::List>()) print_args(pairs->items, level, out);
    out += '}';
    return true;
}

void print_named_call(const std::string& name, const Call& call, int level, std::string& out) {
    if (name.starts_with('~') || name == "$python") {
        out += name;
        out += '(';
        if (!call.args.empty()) {
            if (const ast::Str* body = call.args[0].as<ast::Str>()) append_raw_parts(out, *body, level);
        }
        out += ')';
        return;
    }
    if (name == "__block__") {
        for (std::size_t i = 0; i < call.args.size(); ++i) {
            if (i > 0) append_newline(out, level);
            print_term(call.args[i], level, out);
        }
        return;
    }
    if (print_struct_form(name, call, level, out)) return;
    if (call.args.size() == 2 && is_operator(name)) {
        print_operand(call.args[0], level, out, name);
        out += ' ';
        out += name;
        out += ' ';
        print_operand(call.args[1], level, out, name);
        return;
    }
    if (call.args.size() == 1 && is_prefix_operator(name)) {
        out += name;
        if (name == "not" || name == "await") out += ' ';
        print_in_parens_if_operator(call.args[0], level, out);
        return;
    }
    if (name.starts_with('@')) {
        out += name;
        if (call.args.empty()) return;
        out += ' ';
        print_args(call.args, level, out);
        return;
    }
    if (is_block_name(name) && Term::keyword_arg(call.args, "do")) {
        print_block_form(name, call, level, out);
        return;
    }
    out += name;
    print_call_args(call, level, out);
}

}  // namespace

void print_call(const Call& call, int level, std::string& out) {
    if (const std::string* name = call.name()) {
        print_named_call(*name, call, level, out);
        return;
    }
    if (const ast::Apply* apply = std::get_if<ast::Apply>(&call.callee)) {
        print_term(*apply->fn, level, out);
        out += '.';
        print_call_args(call, level, out);
        return;
    }
    const ast::Dot& dot = std::get<ast::Dot>(call.callee);
    print_in_parens_if_operator(*dot.base, level, out);
    out += '.';
    out += dot.name;
    if (dot.is_call) print_call_args(call, level, out);
}

namespace {

template <class Items, class Each>
void print_separated(const Items& items, std::string& out, Each each) {
    bool first = true;
    for (const auto& item : items) {
        if (!first) out += ", ";
        first = false;
        each(item);
    }
}

void print_map(const ast::Map& map, int level, std::string& out) {
    out += "%{";
    print_separated(map.entries, out, [&](const ast::MapEntry& entry) {
        const ast::Atom* key = entry.key.as<ast::Atom>();
        if (key && is_word(key->name)) {
            out += key->name;
            out += ": ";
        } else {
            print_term(entry.key, level, out);
            out += " => ";
        }
        print_term(entry.value, level, out);
    });
    out += '}';
}

struct TermPrinter {
    int level;
    std::string& out;

    void operator()(const ast::Int& v) { out += std::to_string(v.value); }
    void operator()(const ast::Float& v) { append_float(out, v.value); }
    void operator()(const ast::Bool& v) { out += v.value ? "true" : "false"; }
    void operator()(const ast::Nil&) { out += "nil"; }
    void operator()(const ast::Str& v) { append_str(out, v, level); }
    void operator()(const ast::Atom& v) { append_atom(out, v.name); }
    void operator()(const ast::PyRef& v) { append_pyref(out, v); }
    void operator()(const ast::Var& v) {
        out += v.name;
        if (!v.mark) return;
        out += "__pel";
        out += std::to_string(*v.mark);
    }
    void operator()(const ast::Alias& v) {
        for (std::size_t i = 0; i < v.segments.size(); ++i) {
            if (i > 0) out += '.';
            out += v.segments[i];
        }
    }
    void operator()(const ast::List& v) {
        out += '[';
        print_args(v.items, level, out);
        out += ']';
    }
    void operator()(const ast::Tuple& v) {
        out += '{';
        print_args(v.items, level, out);
        out += '}';
    }
    void operator()(const ast::Map& v) { print_map(v, level, out); }
    void operator()(const ast::Pair& v) {
        out += v.key;
        out += ": ";
        print_term(*v.value, level, out);
    }
    void operator()(const Call& v) { print_call(v, level, out); }
};

}  // namespace

bool is_operator(std::string_view name) { return find_operator(name) != nullptr; }

int op_prec(std::string_view name) {
    const OpEntry* entry = find_operator(name);
    return entry ? entry->prec : tightest;
}

void print_args(std::span<const Term> terms, int level, std::string& out) {
    print_separated(terms, out, [&](const Term& term) { print_term(term, level, out); });
}

void print_operand(const Term& operand, int level, std::string& out, std::string_view parent) {
    const std::string* name = operator_name(operand);
    bool wrap = name && operand.as<Call>()->args.size() == 2 && op_prec(*name) < op_prec(parent);
    if (wrap) out += '(';
    print_term(operand, level, out);
    if (wrap) out += ')';
}

void append_newline(std::string& out, int level) {
    out += '\n';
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
    for (const Term& statement : ast::block_items(module)) {
        print_term(statement, 0, out);
        out += '\n';
    }
    return out;
}

}  // namespace pel::printer
