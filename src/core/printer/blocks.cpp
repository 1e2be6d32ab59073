#include <algorithm>
#include <array>
#include <string_view>

#include "printer/internal.h"

namespace pel::printer {

namespace {

using ast::Call;
using ast::Term;

// `try` is absent: it prints as a plain call with `do:` and `rescue:` arguments.
constexpr std::array<std::string_view, 14> block_names = {
    "if",         "fn",     "def",  "defp", "defmacro", "defmodule", "async def",
    "async defp", "unless", "case", "cond", "quote",    "with",      "for",
};

bool is_section_pair(const Term& arg) {
    const ast::Pair* pair = arg.as<ast::Pair>();
    return pair && (pair->key == "do" || pair->key == "else");
}

void print_statements(const Term& body, int level, std::string& out) {
    for (const Term& statement : ast::block_items(body)) {
        append_newline(out, level);
        print_term(statement, level, out);
    }
}

// The patterns of a clause head, read above `when`; a guard, the last pattern's `when`, is read
// above `<-`.
void print_clause_head(std::span<const Term> patterns, int level, std::string& out) {
    constexpr int pattern_level = 3;
    constexpr int guard_level = 4;
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        if (i > 0) out += ", ";
        bool last = i + 1 == patterns.size();
        const Term& pattern = patterns[i];
        const Call* guarded = last ? pattern.call_named("when") : nullptr;
        if (!guarded || guarded->args.size() != 2) {
            print_at(pattern, level, out, Place{pattern_level, kNoOperator, !last});
            continue;
        }
        const Operator& when = *operator_named("when");
        const Term& head = guarded->args[0];
        const Term& guard = guarded->args[1];
        print_wrapped(head, level, out, operand_wrapped(head, when, Place{pattern_level, when.level}));
        out += " when ";
        print_wrapped(guard, level, out, operand_wrapped(guard, when, Place{guard_level}));
    }
}

// `p1, p2 ->` and the body one level deeper. A call with fewer than the two
// arguments of a clause (only a macro builds one) prints as a statement.
void print_clause(const Call& clause, int level, std::string& out) {
    append_newline(out, level);
    if (clause.args.size() < 2) {
        print_call(clause, level, out);
        return;
    }
    if (const ast::List* patterns = clause.args[0].as<ast::List>()) {
        print_clause_head(patterns->items, level, out);
    } else {
        print_term(clause.args[0], level, out);
    }
    out += " ->";
    print_statements(clause.args[1], level + 1, out);
}

}  // namespace

bool is_block_name(std::string_view name) {
    for (std::string_view block : block_names) {
        if (block == name) return true;
    }
    return false;
}

void print_block_form(std::string_view name, const Call& call, int level, std::string& out) {
    out += name;
    // Read as the arguments of a command call, which the `do` ends.
    auto header_count = static_cast<std::size_t>(
        std::count_if(call.args.begin(), call.args.end(), [](const Term& arg) { return !is_section_pair(arg); }));
    std::size_t printed = 0;
    for (const Term& arg : call.args) {
        if (is_section_pair(arg)) continue;
        out += printed == 0 ? " " : ", ";
        bool last = ++printed == header_count;
        print_at(arg, level, out, Place{0, kNoOperator, !last, last});
    }
    out += " do";
    if (const Term* body = Term::keyword_arg(call.args, "do")) print_section(*body, level + 1, out);
    if (const Term* otherwise = Term::keyword_arg(call.args, "else")) {
        append_newline(out, level);
        out += "else";
        print_section(*otherwise, level + 1, out);
    }
    append_newline(out, level);
    out += "end";
}

void print_section(const Term& value, int level, std::string& out) {
    const Call* clauses = value.call_named("__clauses__");
    if (!clauses) {
        print_statements(value, level, out);
        return;
    }
    for (const Term& arg : clauses->args) {
        if (const Call* clause = arg.as<Call>()) print_clause(*clause, level, out);
    }
}

}  // namespace pel::printer
