// The macro-body interpreter: evaluation of terms into values, quasiquotation
// and the pattern matcher. Internal to the expander.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "ast/ast.h"
#include "diag/diag.h"
#include "expander/env.h"
#include "expander/expander.h"
#include "expander/value.h"

namespace pel::expander {

// Nested evaluation and quotation recurse; when the stack runs low they fail with
// this error instead of overflowing. The stack is big enough that a macro that
// recurses without end reaches the step limit first, unless each step nests deep.
[[gnu::noinline, gnu::cold]] Diagnostic nesting_limit_error(const Expander& ex, const ast::Term& term);

// Evaluates `term` with the variables of `env` inside invocation `id`.
Result<Value> eval(Expander& ex, const ast::Term& term, Env& env, std::uint64_t id);
Result<std::vector<Value>> eval_all(Expander& ex, std::span<const ast::Term> terms, Env& env, std::uint64_t id);

// The body of `quote` with its holes filled and its new variables marked with `id`;
// `at` is the position of the `quote` call.
Result<Value> quasiquote(Expander& ex, const ast::Term& term, Env& env, std::uint64_t id, Span at);

// A quoted `$python` or text sigil body with its splices quoted: each variable written as its marked
// name, each alias that the macro's module declares as the full module name, each `unquote(...)` as
// the code of its value; and in a `$python` body (`python`) that lands in another module, each name
// that a `pyimport` of the macro's module binds as a `$` reference to the module it imports. Nothing
// when nothing changes. `at` is the position of the `quote`.
Result<std::optional<std::string>> quote_splices(Expander& ex, std::string_view body, bool python, Env& env,
                                                 std::uint64_t id, Span at);

// Matches `value` against `pattern` as written, binding into `env` (also when it fails).
bool match_pattern(const ast::Term& pattern, const Value& value, Env& env);
// A `when` call of two arguments splits into (pattern, guard); anything else has no guard.
std::pair<const ast::Term*, const ast::Term*> split_guard(const ast::Term& term);

// The built-in operations of macro bodies. `reads` is the number of arguments
// that a built-in evaluates (for `if`, `unless` and `case` the leading ones).
enum class Builtin {
    Arith,
    Negate,
    Compare,
    Match,
    And,
    Or,
    Not,
    If,
    Unless,
    Case,
    Cond,
    Block,
    Quote,
    Unquote,
    Raise,
    CompileWarn,
    Hd,
    Tl,
    Concat,
    Join,
    Length,
    Reverse,
    Elem,
    Slug,
    Replace,
    ToAtom,
    Downcase,
};
struct BuiltinInfo {
    Builtin kind;
    std::size_t reads;
};

// The built-in that a call of `name` with `arity` arguments is, if any.
std::optional<BuiltinInfo> find_builtin(std::string_view name, std::size_t arity);

// Carries out a built-in on plain data (arithmetic, comparison, `not`, lists and
// strings) on its evaluated arguments.
Result<Value> apply_data_builtin(Expander& ex, Builtin kind, const ast::Call& call, std::span<const Value> args);

}  // namespace pel::expander
