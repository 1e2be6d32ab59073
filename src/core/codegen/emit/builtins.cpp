// Built-in calls: operators, built-in functions, special forms, struct and map
// forms, module attribute reads and plain calls.
#include "codegen/emit/builtins.h"

#include <algorithm>
#include <array>

#include "codegen/call_table.h"
#include "codegen/emit/closures.h"
#include "codegen/emit/evaluation_order.h"
#include "codegen/emit/expressions.h"
#include "codegen/emit/patterns.h"
#include "codegen/emit/python_names.h"
#include "codegen/emit/references.h"
#include "codegen/emit/sigils.h"
#include "codegen/emit/statements.h"
#include "codegen/emit/strings.h"
#include "codegen/emit/structs.h"
#include "codegen/judge/faults.h"
#include "codegen/state.h"
#include "codegen/text.h"

namespace pel::codegen {

using ast::Call;
using ast::Term;

namespace {

constexpr std::array<std::string_view, 17> kInfixOperators = {"+",  "-", "*", "/",  "<",  ">",  "==", "!=", "<=",
                                                              ">=", "in", "and", "or", "not", "++", "<>", ".."};
// Operator calls whose text needs parentheses before a member access is attached.
constexpr std::array<std::string_view, 18> kBaseOperators = {"+",  "-",  "*",  "/",  "<",  ">",  "//", "++", "<>",
                                                             "..", "==", "!=", "<=", ">=", "or", "in", "and", "not"};
// Statements of a module body, which mean nothing inside a function or a value.
constexpr std::array<std::string_view, 10> kModuleLevelForms = {
    "def", "defp", "async def", "async defp", "defmacro", "defattr", "alias", "import", "require", "pyimport"};

// Only one-argument calls of "-" or "not" count as unary here, and `needs_parens_as_base` relies
// on this to enclose a negation or a `not` before a member access.
bool is_unary_operator_call(const Term& term) {
    const Call* call = term.as<Call>();
    if (!call || call->args.size() != 1) return false;
    return call->is_named("-") || call->is_named("not");
}

// A call counts only if it has exactly two arguments and a plain name in `names`, so a call
// without a plain name (null `name()`) or with another arity never matches.
bool is_operator_call(const Term& term, std::span<const std::string_view> names) {
    const Call* call = term.as<Call>();
    if (!call || call->args.size() != 2) return false;
    const std::string* name = call->name();
    return name && std::find(names.begin(), names.end(), *name) != names.end();
}

// A statement form written where a value is needed: compiled as a statement that assigns a fresh
// temporary, which is the value.
Result<std::string> hoist_statement(Codegen& cg, const Call& call, std::string_view prefix, Lines& pre) {
    // The mark is taken before the temporary is made, so `hoist_events` receives every event
    // recorded while the statement compiled.
    std::uint64_t from = event_mark(cg);
    // The prefix "m" selects the match compiler; any other prefix compiles the call as a
    // statement. Either way, Mode::Assign makes the statement store its result into temps[index].
    std::size_t index = cg.fresh_tmp(prefix);
    Lines lines;
    if (prefix == "m") {
        PEL_TRY(emit_match(cg, call, Mode::Assign, index, lines));
    } else {
        PEL_TRY(emit_call_stmt(cg, call, Mode::Assign, index, lines));
    }
    hoist_events(cg, from);
    // The statement's lines go into `pre`, so they run before the expression that reads the
    // temporary's name.
    for (std::string& line : lines) pre.push_back(std::move(line));
    return cg.scratch.temps[index];
}

// The raise is compiled into `pre` as a statement whose value is discarded. A fresh temporary set
// to None follows it, so the caller still has a name to use as the expression's text.
Result<std::string> emit_raise_value(Codegen& cg, const Call& call, Lines& pre) {
    std::uint64_t from = event_mark(cg);
    PEL_TRY(emit_call_stmt(cg, call, Mode::Discard, 0, pre));
    hoist_events(cg, from);
    std::size_t index = cg.fresh_tmp("tmp");
    pre.push_back(cg.scratch.temps[index] + " = None");
    return cg.scratch.temps[index];
}

// Compiles `and`/`or`. The left operand always runs, so its statements go straight into `pre`. The
// right operand's statements are collected in `right_pre`, because they may only run when the left
// value allows it.
Result<std::string> emit_and_or(Codegen& cg, const std::string& name, const Call& call, Lines& pre) {
    const Term& left = call.args[0];
    const Term& right = call.args[1];
    std::uint64_t from = event_mark(cg);
    // When both sides are boolean-shaped, Python's own operator is used and each side is
    // parenthesised as an operand. Otherwise the language's truthiness applies, through
    // `_pel_truthy` and the `_pel_and`/`_pel_or` helpers.
    bool boolean = is_boolean_shaped(left) && is_boolean_shaped(right);
    PEL_ASSIGN(std::string left_text, boolean ? emit_operand(cg, left, pre) : emit_expr(cg, left, pre));
    Lines right_pre;
    // `awaited` is set to false while the right operand compiles. `finish()` then tells whether
    // the right operand awaited.
    auto awaited = enter(cg.scratch.awaited, false);
    PEL_ASSIGN(std::string right_text, boolean ? emit_operand(cg, right, right_pre) : emit_expr(cg, right, right_pre));
    // Python refuses `await` inside the helper's lambda.
    bool right_awaits = awaited.finish();
    // The inline form needs a right side with no statements. A non-boolean right side must also
    // not await, because it is wrapped in a lambda. For example, with non-boolean x and y, `x or
    // y` becomes "_pel_or(x, lambda: y)" and the helpers "truthy" and "or" are recorded.
    if (right_pre.empty() && (boolean || !right_awaits)) {
        if (boolean) return left_text + " " + name + " " + right_text;
        cg.record.helpers.insert("truthy");
        cg.record.helpers.insert(name);
        return "_pel_" + name + "(" + left_text + ", lambda: " + right_text + ")";
    }
    // The right operand needs statements of its own, or awaits; it must run only when the left value
    // asks for it, so the whole operator becomes a conditional assignment.
    hoist_events(cg, from);
    // Fallback form. For example, `x and await f()` becomes "tmp = x", then "if
    // _pel_truthy(tmp):", then an indented "tmp = (await f())". For `or`, the test is negated, so
    // the right side runs only when the left is falsy.
    std::size_t index = cg.fresh_tmp("tmp");
    const std::string& tmp = cg.scratch.temps[index];
    pre.push_back(tmp + " = " + left_text);
    std::string test = tmp;
    if (!is_boolean_shaped(left)) {
        cg.record.helpers.insert("truthy");
        test = "_pel_truthy(" + tmp + ")";
    }
    pre.push_back((name == "and" ? "if " : "if not ") + test + ":");
    right_pre.push_back(tmp + " = " + right_text);
    push_indented(pre, std::move(right_pre));
    return tmp;
}

// Compiles a map update into a Python dict display. The map is spread first, so each key written
// after it overrides the old value. The map and the pair values are added to the OperandOrder in
// source order, and texts[0] is the map.
Result<std::string> emit_map_update(Codegen& cg, const Call& call, Lines& pre) {
    OperandOrder order(cg, pre);
    PEL_TRY(order.add_operand(call.args[0]));
    const ast::List* fields = call.args[1].as<ast::List>();
    if (!fields) return cg.error(call.span, "map updates need field: value pairs");
    // Items that are not pairs are skipped here and in the loop below alike, so `next` stays
    // aligned with the value texts. For example, map m with [a: 1, b: x] gives `{**m, <"a">: 1,
    // <"b">: x}`, where the keys are string literals.
    for (const Term& item : fields->items) {
        if (const ast::Pair* pair = item.as<ast::Pair>()) PEL_TRY(order.add(*pair->value));
    }
    const std::vector<std::string>& texts = order.texts();
    std::string out = "{**" + texts[0];
    std::size_t next = 1;
    for (const Term& item : fields->items) {
        const ast::Pair* pair = item.as<ast::Pair>();
        if (!pair) continue;
        out += ", ";
        out += py_str_lit(pair->key);
        out += ": ";
        out += texts[next++];
    }
    out += '}';
    return out;
}

// The module and the field names are checked against the struct before any operand is compiled.
// The result is `dataclasses.replace(value, fields)`, where texts[0] is the struct value from
// args[1] and the remaining texts are the field values, in order.
Result<std::string> emit_struct_update(Codegen& cg, const Call& call, Lines& pre) {
    const ast::Alias* alias = call.args[0].as<ast::Alias>();
    if (!alias) return cg.error(call.span, "struct updates need a module name");
    std::vector<std::string> full = cg.decls.resolve_alias(*alias);
    PEL_TRY(check_module_known(cg, full, call.span));
    PEL_TRY(check_struct_fields(cg, full, call.args[2], call.span, StructUse::Update));
    struct_ref(cg, *alias);
    cg.record.py_imports.insert("dataclasses");
    std::string dataclasses = module_ref(cg, "dataclasses");
    OperandOrder order(cg, pre);
    PEL_TRY(order.add(call.args[1]));
    PEL_TRY(add_struct_fields(cg, call.args[2], order, call.span));
    const std::vector<std::string>& texts = order.texts();
    return dataclasses + ".replace(" + texts[0] + ", " +
           struct_fields_text(call.args[2], std::span<const std::string>(texts).subspan(1)) + ")";
}

}  // namespace

// The name is left as written when the module defines it at any arity, when Python has no built-in
// of that name, or when an import provides the function. Only an undefined, unimported name that
// matches a Python built-in goes through `builtin_ref`.
std::string unknown_function_ref(Codegen& cg, const std::string& python, const FnKey& fn) {
    if (defines_any_arity(cg.decls.functions, fn.first) || !is_python_builtin(python) ||
        imported_function(cg.decls, cg.project.exports, fn)) {
        return python;
    }
    return builtin_ref(cg, python);
}

namespace {

Result<std::string> emit_plain_call(Codegen& cg, const std::string& name, const Call& call, Lines& pre) {
    std::string fn = map_ident(name);
    // Private functions have a leading underscore in Python, so the callee text and the names
    // passed to the read and missing-function records carry it too.
    if (cg.decls.private_fns.contains(FnKey{name, call.args.size()})) fn.insert(fn.begin(), '_');
    FnKey key{name, call.args.size()};
    bool defined = cg.decls.functions.contains(key);
    // Imports are looked up only when the module itself does not define name/arity, so a local
    // definition takes precedence.
    const ImportedModule* imported = defined ? nullptr : imported_function(cg.decls, cg.project.exports, key);
    std::string callee = unknown_function_ref(cg, fn, key);
    if (defined) {
        read_function(cg, fn);
    } else if (imported) {
        read_imported_function(cg, fn, key, imported->name, call.span);
    }
    // A missing function is recorded when the name is not defined here and either the load_use
    // flag is set, or no import provides it and `may_call_missing_function` allows the call. Its
    // key text is name/arity, for example "foo/2".
    if (!defined && (cg.scratch.load_use || (!imported && may_call_missing_function(cg, fn, name)))) {
        cg.record.missing_functions.push_back({fn, name + "/" + std::to_string(key.second), name, key.second, false,
                                               false, cg.scratch.load_use, call.span});
    }
    // Keyword-call checks run only for functions whose definition is known, whether local or
    // imported.
    if (defined || imported) note_keyword_call(cg, nullptr, name, call.args, call.span);
    note_call(cg);
    PEL_ASSIGN(std::string args, emit_args(cg, call.args, pre, call.span));
    return callee + "(" + args + ")";
}

// Concatenates the three pieces with a single reservation.
std::string wrap(std::string_view before, const std::string& text, std::string_view after) {
    std::string out;
    out.reserve(before.size() + text.size() + after.size());
    out += before;
    out += text;
    out += after;
    return out;
}

}  // namespace

Result<std::optional<std::string>> capture_builtin(Codegen& cg, const std::string& name, std::uint64_t arity, Span at) {
    using Captured = std::optional<std::string>;
    // An empty optional means the caller compiles the capture as a plain function reference.
    CallKind kind = classify(name, arity);
    if (kind == CallKind::Plain) return Captured();
    // These four are Python built-ins of the same name.
    if (kind == CallKind::PyBuiltin) return Captured(builtin_ref(cg, name));
    // Special forms (`if`, `raise`, ...) are no values; every function of the table takes at most two
    // arguments, so the lambda below stays small whatever arity is written.
    if (!applies_to_arguments(kind)) {
        return cg.error(at, "cannot capture " + name + "/" + std::to_string(arity) + ": it is not a function");
    }
    std::vector<std::string> params;
    std::vector<Term> args;
    // The parameters are numbered from 1 (_pel_cap1, _pel_cap2, ...), and arity 0 gives a lambda
    // with none. The call is compiled through `emit_call_expr` on variables of those names, so the
    // lambda body is the same text an ordinary call would produce. For example, &rem/2 gives a
    // lambda whose body is "_pel_rem(_pel_cap1, _pel_cap2)".
    for (std::uint64_t i = 1; i <= arity; ++i) {
        params.push_back("_pel_cap" + std::to_string(i));
        args.push_back(ast::Var{params.back(), std::nullopt});
    }
    Lines pre;  // stays empty: the arguments are plain names
    PEL_ASSIGN(std::string body, emit_call_expr(cg, Call{ast::Name{name}, std::move(args), at}, pre));
    return Captured("lambda " + lambda_params(params, {}) + ": " + body);
}

bool is_infix_operator(std::string_view name) { return one_of(kInfixOperators, name); }

// Tracks the parenthesis depth. A ')' at depth 0 means the text is not one group. The first return
// to depth 0 must be at the last character: "(a) + (b)" closes after "(a)" and fails, while "(a +
// b)" closes at its end and passes. Text that never closes, such as "(a", ends the loop and fails.
bool wholly_enclosed(std::string_view text) {
    if (text.size() < 2 || text.front() != '(' || text.back() != ')') return false;
    std::size_t depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"' || c == '\'') {
            // Skip the literal: parentheses inside it are text.
            for (++i; i < text.size() && text[i] != c; ++i) {
                // A backslash skips the next character, so an escaped quote does not end the
                // literal.
                if (text[i] == '\\') ++i;
            }
            continue;
        }
        if (c == '(') ++depth;
        if (c != ')') continue;
        if (depth == 0) return false;
        if (--depth == 0) return i + 1 == text.size();
    }
    return false;
}

bool needs_parens_as_base(const Term& term, std::string_view text) {
    // Number literals are always enclosed, since in Python an integer directly followed by '.'
    // reads as a float.
    if (term.is<ast::Int>() || term.is<ast::Float>()) return true;
    if (is_operator_call(term, kBaseOperators) || is_unary_operator_call(term)) return true;
    return is_lambda_text(text);
}

// Unary minus binds tighter than every operator generated here, so it stands bare as an operand;
// `not` binds looser than comparisons and would take the whole expression with it.
Result<std::string> emit_operand(Codegen& cg, const Term& term, Lines& pre) {
    // The operand is enclosed when the term is a two-argument infix operator call or a
    // one-argument `not`, unless its text is already one parenthesised group. Lambda text is
    // always enclosed. For example, `a + b` gives "(a + b)", and `not c` gives "(not (c))".
    PEL_ASSIGN(std::string text, emit_expr(cg, term, pre));
    const Call* call = term.as<Call>();
    bool operator_call =
        is_operator_call(term, kInfixOperators) || (call && call->args.size() == 1 && call->is_named("not"));
    if ((operator_call && !wholly_enclosed(text)) || is_lambda_text(text)) return "(" + text + ")";
    return text;
}

namespace {

// An operand that a subscript or `await` attaches to: it must be a Python primary, so unary minus
// is enclosed too ("(-(x))[0]", not "-(x)[0]").
Result<std::string> emit_primary(Codegen& cg, const Term& term, Lines& pre) {
    // Only text that starts with '-' is enclosed again here. Errors from `emit_operand` are
    // returned as they are.
    Result<std::string> text = emit_operand(cg, term, pre);
    if (text.ok() && text.value().starts_with('-')) return "(" + std::move(text).value() + ")";
    return text;
}

}  // namespace

Result<std::string> emit_named_call(Codegen& cg, const std::string& name, const Call& call, Lines& pre) {
    const std::vector<Term>& args = call.args;
    // The call table picks the translation from the name together with the argument count, so the
    // same name at another arity may be a plain call.
    CallKind kind = classify(name, args.size());
    switch (kind) {
    case CallKind::Binary: {
        OperandOrder order(cg, pre);
        PEL_TRY(order.add_operand(args[0]));
        PEL_TRY(order.add_operand(args[1]));
        // List concatenation (++) and string concatenation (<>) are both Python's "+".
        std::string_view op = (name == "++" || name == "<>") ? std::string_view("+") : std::string_view(name);
        return order.texts()[0] + " " + std::string(op) + " " + order.texts()[1];
    }
    case CallKind::Range: {
        std::string range = builtin_ref(cg, "range");
        OperandOrder order(cg, pre);
        PEL_TRY(order.add(args[0]));
        PEL_TRY(order.add(args[1]));
        // The range is inclusive: `1..5` gives "range(1, (5) + 1)". The upper bound is enclosed so
        // that an operator expression is incremented as a whole.
        return range + "(" + order.texts()[0] + ", (" + order.texts()[1] + ") + 1)";
    }
    case CallKind::IntDiv:
    case CallKind::Rem: {
        // Division and `rem` both use helpers recorded under "intdiv": `_pel_div` and `_pel_rem`.
        cg.record.helpers.insert("intdiv");
        OperandOrder order(cg, pre);
        PEL_TRY(order.add(args[0]));
        PEL_TRY(order.add(args[1]));
        return (name == "rem" ? "_pel_rem(" : "_pel_div(") + order.texts()[0] + ", " + order.texts()[1] + ")";
    }
    case CallKind::Not: {
        PEL_ASSIGN(std::string condition, emit_bool_expr(cg, args[0], pre));
        return wrap("not (", condition, ")");
    }
    case CallKind::Await: {
        if (!cg.scratch.in_async) {
            return cg.error(call.span,
                            "await is legal only in the body of an async def — a fn closure is synchronous and cannot "
                            "await (LDR-0030-R002/R003)");
        }
        PEL_ASSIGN(std::string value, emit_primary(cg, args[0], pre));
        note_call(cg);
        // The flag lets an enclosing `and`/`or` know that its right operand awaits, so it does not
        // put that operand inside a lambda.
        cg.scratch.awaited = true;
        return wrap("(await ", value, ")");
    }
    case CallKind::AndOr: return emit_and_or(cg, name, call, pre);
    case CallKind::Negate: {
        // Number literals fold into a single negative literal ("-5"). Any other operand becomes
        // "-(x)".
        if (const ast::Int* n = args[0].as<ast::Int>()) return "-" + std::to_string(n->value);
        if (const ast::Float* f = args[0].as<ast::Float>()) return "-" + float_literal(cg, f->value);
        PEL_ASSIGN(std::string value, emit_expr(cg, args[0], pre));
        return wrap("-(", value, ")");
    }
    case CallKind::Sigil: return emit_sigil(cg, name, call, pre);
    case CallKind::AnnotationOnly: return cg.error(call.span, "'::' is only valid inside @spec (LDR-0017-R001)");
    case CallKind::TypeUnion:
        return cg.error(call.span, "'|' outside patterns is the @spec union operator (LDR-0017-R001)");
    case CallKind::Match: return hoist_statement(cg, call, "m", pre);
    case CallKind::AttributeRead: {
        std::string attr = attribute_name(name);
        // Only attributes that the module declares can be read. The value is the mapped Python
        // identifier of the attribute.
        if (!cg.decls.attributes.contains(attr))
            return cg.error(call.span, "undefined module attribute @" + attr + " (LDR-0004-R011)");
        return map_ident(attr);
    }
    case CallKind::AttributeWithArgs:
        return cg.error(call.span, "a module attribute read takes no arguments: `" + name +
                                       "` is set only by a statement of the module body");
    case CallKind::Struct: {
        const ast::Alias* alias = args[0].as<ast::Alias>();
        if (!alias) return cg.error(call.span, "struct literals need a module name");
        std::vector<std::string> full = cg.decls.resolve_alias(*alias);
        PEL_TRY(check_module_known(cg, full, call.span));
        PEL_TRY(check_struct_fields(cg, full, args[1], call.span, StructUse::Literal));
        std::string cls = struct_ref(cg, *alias);
        PEL_ASSIGN(std::string fields, emit_struct_kwargs(cg, args[1], pre, call.span));
        return cls + "(" + fields + ")";
    }
    case CallKind::MapUpdate: return emit_map_update(cg, call, pre);
    case CallKind::StructUpdate: return emit_struct_update(cg, call, pre);
    case CallKind::Len: {
        std::string len = builtin_ref(cg, "len");
        PEL_ASSIGN(std::string value, emit_expr(cg, args[0], pre));
        return wrap(len + "(", value, ")");
    }
    case CallKind::Head: {
        PEL_ASSIGN(std::string value, emit_primary(cg, args[0], pre));
        // The subscript base must be a primary, so a negation or operator operand arrives
        // enclosed.
        return value + "[0]";
    }
    case CallKind::Tail: {
        // A slice of an empty list is empty: the helper fails first, as `hd` does.
        cg.record.helpers.insert("tl");
        PEL_ASSIGN(std::string value, emit_expr(cg, args[0], pre));
        return wrap("_pel_tl(", value, ")");
    }
    case CallKind::Elem: {
        // Python counts a negative index from the end: an index that is not a literal of at least 0
        // goes through the helper, which refuses one.
        const ast::Int* literal = args[1].as<ast::Int>();
        // Example: `elem(t, 2)` gives "t[2]", while `elem(t, i)` or `elem(t, -1)` gives
        // "_pel_elem(t, i)". Only the subscript form needs the tuple text to be a primary.
        bool in_python_range = literal && literal->value >= 0;
        OperandOrder order(cg, pre);
        if (in_python_range) {
            PEL_TRY(order.add_with([&](Lines& own) { return emit_primary(cg, args[0], own); }));
        } else {
            PEL_TRY(order.add(args[0]));
        }
        PEL_TRY(order.add(args[1]));
        if (in_python_range) return order.texts()[0] + "[" + order.texts()[1] + "]";
        cg.record.helpers.insert("elem");
        return "_pel_elem(" + order.texts()[0] + ", " + order.texts()[1] + ")";
    }
    case CallKind::IsNil: {
        PEL_ASSIGN(std::string value, emit_operand(cg, args[0], pre));
        return wrap("(", value, " is None)");
    }
    case CallKind::IsInstance: {
        std::string isinstance = builtin_ref(cg, "isinstance");
        // `checked_type` gives the Python type name for this check, reached through `builtin_ref`
        // like the other built-ins.
        std::string type = builtin_ref(cg, checked_type(name));
        PEL_ASSIGN(std::string value, emit_expr(cg, args[0], pre));
        return isinstance + "(" + value + ", " + type + ")";
    }
    case CallKind::Callable:
    case CallKind::ToString:
    case CallKind::Inspect:
    case CallKind::Trunc: {
        std::string_view builtin = kind == CallKind::Callable   ? "callable"
                                   : kind == CallKind::ToString ? "str"
                                   : kind == CallKind::Inspect  ? "repr"
                                                                : "int";
        std::string fn = builtin_ref(cg, builtin);
        PEL_ASSIGN(std::string value, emit_expr(cg, args[0], pre));
        return wrap(fn + "(", value, ")");
    }
    case CallKind::PyBuiltin: {
        std::string fn = builtin_ref(cg, name);
        PEL_ASSIGN(std::string list, emit_args(cg, args, pre, call.span));
        return fn + "(" + list + ")";
    }
    case CallKind::StatementForm: return hoist_statement(cg, call, "tmp", pre);
    case CallKind::Block:
        // A block with a single expression is that expression, with no temporary. Longer blocks
        // are compiled as statements into a temporary.
        if (args.size() == 1) return emit_expr(cg, args[0], pre);
        return hoist_statement(cg, call, "tmp", pre);
    case CallKind::Raise: return emit_raise_value(cg, call, pre);
    case CallKind::Fn: {
        // Clearing in_async while the closure compiles makes an `await` in its body fail with the
        // error of the Await case.
        auto not_async = enter(cg.scratch.in_async, false);
        return emit_fn_inner(cg, call, pre);
    }
    case CallKind::Capture: {
        // A capture is a lambda, as synchronous as a fn closure.
        auto not_async = enter(cg.scratch.in_async, false);
        return emit_capture(cg, call, pre);
    }
    case CallKind::Pin: return cg.error(call.span, "pin (^) is only valid inside patterns");
    case CallKind::Recur:
        return cg.error(call.span,
                        "recur restarts the enclosing function and must be the whole tail expression, not part of a "
                        "larger one (LDR-0019-R005)");
    case CallKind::Break:
        return cg.error(call.span,
                        "break was retired with loop (LDR-0014-R007): return the value directly from your recursive "
                        "helper");
    case CallKind::Quote: return cg.error(call.span, "quote/unquote are only valid inside defmacro bodies (LDR-0002)");
    case CallKind::When:
        return cg.error(call.span,
                        "`when` stands only in a clause head, after the patterns of a def, fn or case clause; a `for` "
                        "or `with` generator takes no guard");
    case CallKind::Generator: return cg.error(call.span, "`<-` stands only as a generator of `for` or `with`");
    case CallKind::NotInLanguage:
        return cg.error(call.span, "'" + name + "' is not part of the v0 surface (LDR-0001-R007)");
    case CallKind::Plain: break;
    }
    // A module-level form name reaching this point is an error, unless the module defines a
    // function of that name and arity, in which case it compiles as a plain call.
    if (one_of(kModuleLevelForms, name) && !cg.decls.functions.contains(FnKey{name, args.size()})) {
        return cg.error(call.span, "`" + name + "` belongs at module level, as a statement of the module body");
    }
    return emit_plain_call(cg, name, call, pre);
}

}  // namespace pel::codegen
