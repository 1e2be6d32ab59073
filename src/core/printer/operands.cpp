// Operators and the parentheses around operands: where the text of a term, printed without them,
// would be read by the parser as another tree.
#include <algorithm>
#include <array>
#include <climits>
#include <cmath>

#include "printer/internal.h"

namespace pel::printer {

namespace {

using ast::Call;
using ast::Term;

// The printer's precedence differs from the parser's levels: `|`, `::` and `\\` bind tightest in it.
// clang-format off
constexpr std::array<Operator, 24> operators = {{
    {"=", 1, 1, true},     {"when", 2, 2, true},  {"<-", 3, 3, false},   {"or", 4, 4, false},
    {"and", 5, 5, false},  {"==", 6, 6, false},   {"!=", 6, 6, false},   {"<", 7, 7, false},
    {">", 7, 7, false},    {"<=", 7, 7, false},   {">=", 7, 7, false},   {"in", 7, 7, false},
    {"|>", 8, 8, false},   {"++", 9, 9, true},    {"<>", 9, 9, true},    {"..", 10, 10, false},
    {"+", 11, 11, false},  {"-", 11, 11, false},  {"*", 12, 12, false},  {"/", 12, 12, false},
    {"//", 12, 12, false}, {"|", 13, 1, false},   {"::", 13, 1, true},   {"\\\\", 13, 2, false},
}};
// clang-format on

// The printer's precedence of every name that is not an operator.
constexpr int tightest = 13;
// The parser reads a keyword pair's value, and the operand of `&`, above these levels.
constexpr int keyword_value_level = 2;
constexpr int capture_level = 11;
constexpr int closed = INT_MAX;

// A call of an operator's name, whatever its number of arguments.
bool is_operator_call(const Term& term) {
    const Call* call = term.as<Call>();
    const std::string* name = call ? call->name() : nullptr;
    return name && operator_named(*name);
}

bool is_prefix_call(const Term& term) {
    const Call* call = term.as<Call>();
    const std::string* name = call ? call->name() : nullptr;
    return name && call->args.size() == 1 &&
           (*name == "&" || *name == "-" || *name == "^" || *name == "not" || *name == "await");
}

// `@name args`: its arguments run to the end of the line, as many as commas join.
bool is_attribute_command(const Term& term) {
    const Call* call = term.as<Call>();
    const std::string* name = call ? call->name() : nullptr;
    return name && name->starts_with('@') && !call->args.empty();
}

bool is_negative_number(const Term& term) {
    if (const ast::Int* n = term.as<ast::Int>()) return n->value < 0;
    const ast::Float* f = term.as<ast::Float>();
    return f && std::signbit(f->value);
}

// What the text of a term leaves open at its right end, where the text that follows it could be
// read into it: an infix operator from `level` on, or a comma.
struct Openness {
    int level = closed;
    bool comma = false;
};

// Walks down the right end of the term, which each operator, prefix, keyword pair and attribute
// command passes on unless its last operand is in parentheses. A loop: chains of any length.
Openness open_end(const Term& term) {
    Openness open;
    const Term* at = &term;
    while (true) {
        if (const ast::Pair* pair = at->as<ast::Pair>()) {
            open.level = std::min(open.level, keyword_value_level);
            const Term& value = *pair->value;
            if (needs_parens(value, Place{keyword_value_level})) return open;
            at = &value;
            continue;
        }
        const Call* call = at->as<Call>();
        if (!call) return open;
        if (const Operator* op = binary_operator(*at)) {
            open.level = std::min(open.level, right_bound(*op));
            const Term& right = call->args[1];
            if (operand_wrapped(right, *op, Place{right_bound(*op)})) return open;
            at = &right;
            continue;
        }
        if (is_prefix_call(*at)) {
            const std::string& name = *call->name();
            if (name == "&") open.level = std::min(open.level, capture_level);
            const Term& operand = call->args[0];
            if (prefix_operand_wrapped(name, operand)) return open;
            at = &operand;
            continue;
        }
        if (is_attribute_command(*at)) {
            open.level = 0;
            open.comma = true;
            at = &call->args.back();
            continue;
        }
        return open;
    }
}

// The term whose text begins the text of a member access or an application, or the term itself: the
// innermost base or applied function; nothing when that one is printed in parentheses.
const Term* leading_term(const Term& term) {
    const Term* at = &term;
    while (const Call* call = at->as<Call>()) {
        const Term* base = nullptr;
        if (const ast::Dot* dot = std::get_if<ast::Dot>(&call->callee)) base = dot->base.get();
        if (const ast::Apply* apply = std::get_if<ast::Apply>(&call->callee)) base = apply->fn.get();
        if (!base) return at;
        if (postfix_base_wrapped(*base)) return nullptr;
        at = base;
    }
    return at;
}

// Whether the text of the term begins with a token that can begin a paren-less argument: not with
// `(`, `-` or the `%` of a struct.
bool starts_argument(const Term& term) {
    const Term* at = &term;
    while (true) {
        at = leading_term(*at);
        if (!at || is_negative_number(*at)) return false;
        const Call* call = at->as<Call>();
        if (!call) return true;
        const std::string& name = *call->name();
        if (name == "-" && call->args.size() == 1) return false;
        if (name == "%struct%" && call->args.size() >= 2) return false;
        if (name == "%struct_update%" && call->args.size() >= 3) return false;
        const Operator* op = binary_operator(*at);
        if (!op) return true;
        const Term& left = call->args[0];
        if (operand_wrapped(left, *op, Place{0, op->level})) return false;
        at = &left;
    }
}

}  // namespace

const Operator* operator_named(std::string_view name) {
    for (const Operator& op : operators) {
        if (op.name == name) return &op;
    }
    return nullptr;
}

bool is_operator(std::string_view name) { return operator_named(name) != nullptr; }

int op_prec(std::string_view name) {
    const Operator* op = operator_named(name);
    return op ? op->prec : tightest;
}

const Operator* binary_operator(const Term& term) {
    const Call* call = term.as<Call>();
    if (!call || call->args.size() != 2) return nullptr;
    const std::string* name = call->name();
    return name ? operator_named(*name) : nullptr;
}

int right_bound(const Operator& op) { return op.right ? op.level : op.level + 1; }

bool takes_following_do(const Term& term) {
    const ast::Var* var = term.as<ast::Var>();
    if (!var || var->mark) return false;
    const std::string& name = var->name;
    return name == "if" || name == "unless" || name == "case" || name == "cond" || name == "with" || name == "for" ||
           name == "try" || name == "quote" || name == "await";
}

bool needs_parens(const Term& term, const Place& place) {
    if (const Operator* op = binary_operator(term); op && op->level < place.min_level) return true;
    if (place.do_next && takes_following_do(term)) return true;
    if (place.next_level == kNoOperator && !place.comma_next) return false;
    Openness open = open_end(term);
    return open.level <= place.next_level || (place.comma_next && open.comma);
}

bool operand_wrapped(const Term& operand, const Operator& op, const Place& place) {
    const Operator* inner = binary_operator(operand);
    return (inner && inner->prec < op.prec) || needs_parens(operand, place);
}

bool prefix_operand_wrapped(std::string_view prefix, const Term& operand) {
    if (is_operator_call(operand)) return true;
    // `&1` is a variable, and a paren-less argument cannot begin with `-`, `(` or `%`.
    if (prefix == "&") {
        const Term* leading = leading_term(operand);
        return leading && leading->is<ast::Int>();
    }
    if (prefix == "await") return !starts_argument(operand);
    return false;
}

bool postfix_base_wrapped(const Term& base) {
    return is_operator_call(base) || is_prefix_call(base) || is_attribute_command(base) || base.is<ast::Pair>() ||
           is_negative_number(base);
}

}  // namespace pel::printer
