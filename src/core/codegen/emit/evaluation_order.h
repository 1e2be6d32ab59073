// Evaluation order: what the expression text emitted so far does that the
// order of its operands could make visible, and the operand lists that keep
// the order in which the program is written.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ast/ast.h"
#include "codegen/emit/builtins.h"
#include "codegen/emit/expressions.h"
#include "codegen/state.h"
#include "diag/diag.h"

namespace pel::codegen {

// Events of the expression text being emitted: a variable read, a function called, and, in a
// statement, a variable bound.
void note_read(Codegen& cg, const std::string& python_name);
void note_call(Codegen& cg);
void note_bind(Codegen& cg, const std::string& python_name);
// The number of the next event: text emitted from here on can be told apart.
std::uint64_t event_mark(const Codegen& cg);
// The text emitted since `from` now runs in hoisted statements, ahead of the expression.
void hoist_events(Codegen& cg, std::uint64_t from);
// The text emitted since `from` does not run where it stands (a lambda's body): it has no events.
void drop_events(Codegen& cg, std::uint64_t from);
// The operands of one expression, emitted left to right into one hoisted list. Python evaluates them
// left to right, but only after every statement hoisted for any of them. When an operand hoists
// statements that call something or bind a variable, each earlier operand that could tell (one that
// calls something, when the statements do; one that reads such a variable) is first evaluated into a
// temporary, so that the program runs in the order it is written. Nothing else changes.
class OperandOrder {
public:
    OperandOrder(Codegen& cg, Lines& pre);
    ~OperandOrder();
    OperandOrder(const OperandOrder&) = delete;
    OperandOrder& operator=(const OperandOrder&) = delete;

    // One operand, with `emit(Lines& pre) -> Result<std::string>`.
    template <class Emit>
    Status add_with(Emit&& emit) {
        std::uint64_t from = event_mark(cg_);
        Lines own;
        PEL_ASSIGN(std::string text, emit(own));
        place(std::move(text), std::move(own), from);
        return ok();
    }
    Status add(const ast::Term& term) {
        return add_with([&](Lines& own) { return emit_expr(cg_, term, own); });
    }
    // An operand of an infix operator, parenthesised by the operand rule.
    Status add_operand(const ast::Term& term) {
        return add_with([&](Lines& own) { return emit_operand(cg_, term, own); });
    }
    // Each argument of a call; a keyword argument by its value. Keyword names that Python would take
    // for one are refused first, at `at`.
    Status add_args(std::span<const ast::Term> args, Span at, KeywordKeys keys);

    // The operand texts in the order they were added.
    std::vector<std::string>& texts() { return texts_; }

private:
    void place(std::string text, Lines own, std::uint64_t from);
    void spill(std::size_t operand);
    std::size_t operand_at(std::uint64_t event) const;
    // Adds the operands whose text calls something before event `end`.
    void add_calls_before(std::uint64_t end, std::set<std::size_t>& operands) const;

    Codegen& cg_;
    Lines& pre_;
    std::uint64_t start_;
    std::vector<std::string> texts_;
    std::vector<std::uint64_t> starts_;  // the first event number of each operand
};
// The argument list text of a call whose arguments `args` were added to an order as `texts`.
std::string args_text(std::span<const ast::Term> args, std::span<const std::string> texts, KeywordKeys keys);

}  // namespace pel::codegen
