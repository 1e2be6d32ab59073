// Built-in calls: operators, built-in functions, special forms, struct and map
// forms, module attribute reads and plain calls.
#include <algorithm>
#include <array>

#include "codegen/state.h"
#include "codegen/internal.h"

namespace pel::codegen {

using ast::Call;
using ast::Term;

namespace {

// How a call of a plain name is compiled, decided by its name and argument count alone.
enum class CallKind {
    Binary,        // "{} op {}"
    Range,         // ..
    IntDiv,        // div, //
    Rem,           // rem
    Not,           // not
    Await,         // await
    AndOr,         // and, or
    Negate,        // unary -
    Sigil,         // ~w ~s ~r $python and other ~ names with one argument
    AnnotationOnly,  // ::
    TypeUnion,       // | with two arguments
    Match,         // = with two arguments
    // Told apart from the table by the leading "@" in `classify`: a read when the call has no
    // arguments, and the other kind when it has any.
    AttributeRead,
    AttributeWithArgs,
    Struct,
    MapUpdate,
    StructUpdate,
    Len,
    Head,
    Tail,
    Elem,
    IsNil,
    IsInstance,
    Callable,
    ToString,
    Inspect,
    Trunc,
    PyBuiltin,  // abs, round, max, min under their own name
    StatementForm,
    Block,
    Raise,
    Fn,
    Capture,
    Pin,
    Recur,
    Break,
    Quote,
    When,
    Generator,
    // Names in `kNotInLanguage`, matched at any argument count; `emit_named_call` turns every one
    // of them into an error instead of a plain call.
    NotInLanguage,
    // The fallback when no rule matches, compiled by `emit_plain_call` as a call of a user,
    // imported or Python function.
    Plain,
};

// `is_operator_call` matches only two-argument calls, so the `not` listed here counts only through
// the separate one-argument test in `emit_operand`.
constexpr std::array<std::string_view, 17> kInfixOperators = {"+",  "-", "*", "/",  "<",  ">",  "==", "!=", "<=",
                                                              ">=", "in", "and", "or", "not", "++", "<>", ".."};
// Operator calls whose text needs parentheses before a member access is attached.
constexpr std::array<std::string_view, 18> kBaseOperators = {"+",  "-",  "*",  "/",  "<",  ">",  "//", "++", "<>",
                                                             "..", "==", "!=", "<=", ">=", "or", "in", "and", "not"};
// Statements of a module body, which mean nothing inside a function or a value.
constexpr std::array<std::string_view, 10> kModuleLevelForms = {
    "def", "defp", "async def", "async defp", "defmacro", "defattr", "alias", "import", "require", "pyimport"};
// Each name here becomes one rule of any arity, so a call of it with any number of arguments is
// refused rather than compiled as a plain call.
constexpr std::array<std::string_view, 9> kNotInLanguage = {"send",      "spawn",    "sigil",       "receive",    "defimpl",
                                                            "defguard",  "defstruct", "defprotocol", "defdelegate"};

// Each type test and the Python type it checks for.
constexpr std::array<NamedText, 8> kTypeChecks = {{{"is_list", "list"},
                                                   {"is_map", "dict"},
                                                   {"is_tuple", "tuple"},
                                                   {"is_float", "float"},
                                                   {"is_integer", "int"},
                                                   {"is_boolean", "bool"},
                                                   {"is_binary", "str"},
                                                   {"is_atom", "str"}}};

// The names that decide the kind of a call (separated by spaces), with the number of arguments
// they need. Names that begin with "@" and "~" are told by their first byte (`classify`).
inline constexpr std::size_t kAnyArgc = static_cast<std::size_t>(-1);
// A group whose `names` are split at single spaces into one rule each; `kAnyArgc` matches every
// argument count.
struct CallRuleGroup {
    std::string_view names;
    std::size_t argc;
    CallKind kind;
};
// One name may appear in two groups at different counts: "-" is Binary with 2 arguments and Negate
// with 1, and "abs round" takes 1 while "max min" takes 2.
constexpr std::array<CallRuleGroup, 37> kCallRuleGroups = {{
    {"+ - * / < > == != <= >= in ++ <>", 2, CallKind::Binary},
    {"..", 2, CallKind::Range},
    {"div //", 2, CallKind::IntDiv},
    {"rem", 2, CallKind::Rem},
    {"and or", 2, CallKind::AndOr},
    {"|", 2, CallKind::TypeUnion},
    {"=", 2, CallKind::Match},
    {"not", 1, CallKind::Not},
    {"await", 1, CallKind::Await},
    {"-", 1, CallKind::Negate},
    {"$python", 1, CallKind::Sigil},
    {"::", kAnyArgc, CallKind::AnnotationOnly},
    {"%struct%", 2, CallKind::Struct},
    {"%map_update%", 2, CallKind::MapUpdate},
    {"%struct_update%", 3, CallKind::StructUpdate},
    {"length map_size tuple_size", 1, CallKind::Len},
    {"hd", 1, CallKind::Head},
    {"tl", 1, CallKind::Tail},
    {"is_nil", 1, CallKind::IsNil},
    {"is_function", 1, CallKind::Callable},
    {"to_string", 1, CallKind::ToString},
    {"inspect", 1, CallKind::Inspect},
    {"trunc", 1, CallKind::Trunc},
    {"abs round", 1, CallKind::PyBuiltin},
    {"max min", 2, CallKind::PyBuiltin},
    {"elem", 2, CallKind::Elem},
    {"if unless case cond with try for loop", kAnyArgc, CallKind::StatementForm},
    {"__block__", kAnyArgc, CallKind::Block},
    {"raise", kAnyArgc, CallKind::Raise},
    {"fn", kAnyArgc, CallKind::Fn},
    {"&", 1, CallKind::Capture},
    {"^", 1, CallKind::Pin},
    {"recur", kAnyArgc, CallKind::Recur},
    {"break", kAnyArgc, CallKind::Break},
    {"quote unquote unquote_splicing", kAnyArgc, CallKind::Quote},
    {"when", kAnyArgc, CallKind::When},
    {"<-", kAnyArgc, CallKind::Generator},
}};

// One name of a group.
struct CallRule {
    std::string_view name;
    std::size_t argc;
    CallKind kind;
};

// Expands the groups in order, then the type tests, then the refused names, and that order fixes
// each rule's index in `kCallRules`. Trace of "div //": the space is at 3, so "div" is added and 4
// bytes dropped; "//" has no space, so it is added whole and the view empties. It is constexpr so
// that the count and the table below can both be built at compile time.
constexpr void for_each_call_rule(auto&& add) {
    for (const CallRuleGroup& group : kCallRuleGroups) {
        std::string_view names = group.names;
        while (!names.empty()) {
            // `find` gives npos for the last name; the `min` turns that into the rest of the view.
            std::size_t space = std::min(names.find(' '), names.size());
            add(CallRule{names.substr(0, space), group.argc, group.kind});
            // After the last name, `space + 1` exceeds the size, and the `min` keeps
            // `remove_prefix` in range.
            names.remove_prefix(std::min(space + 1, names.size()));
        }
    }
    for (const NamedText& check : kTypeChecks) add(CallRule{check.name, 1, CallKind::IsInstance});
    for (std::string_view name : kNotInLanguage) add(CallRule{name, kAnyArgc, CallKind::NotInLanguage});
}

// A first pass only counts, because the array's size must be a constant before it can be filled.
constexpr std::size_t kCallRuleCount = [] {
    std::size_t count = 0;
    for_each_call_rule([&](const CallRule&) { ++count; });
    return count;
}();
// The second pass sees the same sequence as the count, so `n` ends exactly at `kCallRuleCount`.
constexpr std::array<CallRule, kCallRuleCount> kCallRules = [] {
    std::array<CallRule, kCallRuleCount> rules{};
    std::size_t n = 0;
    for_each_call_rule([&](const CallRule& rule) { rules[n++] = rule; });
    return rules;
}();

// Every rule names a name, and no two rules claim one call.
constexpr bool rules_are_distinct() {
    // Compares every pair at compile time. An empty name comes from a leading space or two
    // adjacent spaces in a group. Two rules clash when they share a name and either share an
    // argument count or one of them takes any count: "-"/2 and "-"/1 coexist, but a "-" of any
    // arity would clash with both.
    for (std::size_t i = 0; i < kCallRules.size(); ++i) {
        if (kCallRules[i].name.empty()) return false;
        for (std::size_t j = i + 1; j < kCallRules.size(); ++j) {
            const CallRule& a = kCallRules[i];
            const CallRule& b = kCallRules[j];
            if (a.name == b.name && (a.argc == b.argc || a.argc == kAnyArgc || b.argc == kAnyArgc)) return false;
        }
    }
    return true;
}
// Fails the build on a clash, which is why `classify` may stop at the first rule that matches.
static_assert(rules_are_distinct());

// FNV-1a: the rules are found by a hash of the name, so that a plain call, the usual one, is told
// apart from them all by one probe or two.
constexpr std::size_t call_name_hash(std::string_view name) {
    // The 32-bit FNV-1a offset basis and prime; the multiplication wraps within `uint32_t` before
    // the result is widened.
    std::uint32_t hash = 2166136261u;
    for (char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    return hash;
}

// Open addressing: each slot holds one plus the index of a rule, 0 when empty; the rules of one
// name all lie on the probe sequence from its hash, which ends at an empty slot.
constexpr std::size_t kRuleSlots = 256;
// Under half full leaves an empty slot on every probe sequence, so insertion and lookup both end;
// it also keeps each index plus one within a byte.
static_assert(kCallRules.size() < kRuleSlots / 2, "a fuller table probes longer");
// Linear probing, filled in rule order with no deletions. Rules sharing a name share a hash, so a
// later rule of that name lands further along the same unbroken run before the first empty slot.
constexpr std::array<std::uint8_t, kRuleSlots> kRuleSlotTable = [] {
    std::array<std::uint8_t, kRuleSlots> slots{};
    for (std::size_t i = 0; i < kCallRules.size(); ++i) {
        std::size_t slot = call_name_hash(kCallRules[i].name) % kRuleSlots;
        while (slots[slot] != 0) slot = (slot + 1) % kRuleSlots;
        // Stored as index plus one so that 0 can mean an empty slot.
        slots[slot] = static_cast<std::uint8_t>(i + 1);
    }
    return slots;
}();

// "@" is tested before the table, so "@" names never reach it. A "~" name with other than one
// argument falls through to the table, where no rule name begins with "~", and ends up Plain.
// Lookup walks from the hash slot until an empty slot; a different name on the way costs one more
// probe. Example: "-" with one argument may pass the Binary rule (count 2) and returns Negate.
CallKind classify(std::string_view name, std::size_t argc) {
    if (name.starts_with("@")) return argc == 0 ? CallKind::AttributeRead : CallKind::AttributeWithArgs;
    if (argc == 1 && name.starts_with("~")) return CallKind::Sigil;
    for (std::size_t slot = call_name_hash(name) % kRuleSlots; kRuleSlotTable[slot] != 0;
         slot = (slot + 1) % kRuleSlots) {
        const CallRule& rule = kCallRules[kRuleSlotTable[slot] - 1];
        if (rule.name == name && (rule.argc == kAnyArgc || rule.argc == argc)) return rule.kind;
    }
    return CallKind::Plain;
}

// Unary "-" or "not", which `needs_parens_as_base` encloses before a member access.
bool is_unary_operator_call(const Term& term) {
    const Call* call = term.as<Call>();
    if (!call || call->args.size() != 1) return false;
    return call->is_named("-") || call->is_named("not");
}

// Only two-argument calls count; a call whose `name()` gives no name is never an operator call.
bool is_operator_call(const Term& term, std::span<const std::string_view> names) {
    const Call* call = term.as<Call>();
    if (!call || call->args.size() != 2) return false;
    const std::string* name = call->name();
    return name && std::find(names.begin(), names.end(), *name) != names.end();
}

// A statement form written where a value is needed: compiled as a statement that assigns a fresh
// temporary, which is the value.
Result<std::string> hoist_statement(Codegen& cg, const Call& call, std::string_view prefix, Lines& pre) {
    // The mark is taken before emitting, so `hoist_events` acts only on events recorded while this
    // statement was emitted. The prefix "m" sends `=` to `emit_match`; any other prefix goes to
    // `emit_call_stmt`. The lines are gathered apart and appended to `pre` only after emission
    // succeeds, since `PEL_TRY` returns early on an error.
    std::uint64_t from = event_mark(cg);
    std::size_t index = cg.fresh_tmp(prefix);
    Lines lines;
    if (prefix == "m") {
        PEL_TRY(emit_match(cg, call, Mode::Assign, index, lines));
    } else {
        PEL_TRY(emit_call_stmt(cg, call, Mode::Assign, index, lines));
    }
    hoist_events(cg, from);
    for (std::string& line : lines) pre.push_back(std::move(line));
    return cg.scratch.temps[index];
}

// The statement is emitted into `pre` in Discard mode, and the expression then stands as a fresh
// temporary that is assigned None after it.
Result<std::string> emit_raise_value(Codegen& cg, const Call& call, Lines& pre) {
    std::uint64_t from = event_mark(cg);
    PEL_TRY(emit_call_stmt(cg, call, Mode::Discard, 0, pre));
    hoist_events(cg, from);
    std::size_t index = cg.fresh_tmp("tmp");
    pre.push_back(cg.scratch.temps[index] + " = None");
    return cg.scratch.temps[index];
}

// When both operands are boolean-shaped, this emits Python `and`/`or` directly. Otherwise the left
// value and a lambda of the right go to a `_pel_and`/`_pel_or` helper, which evaluates the right
// operand only when needed. The left operand's statements go straight into `pre`, since the left
// side always runs. The right operand's statements go into `right_pre` so that they never run
// unconditionally.
Result<std::string> emit_and_or(Codegen& cg, const std::string& name, const Call& call, Lines& pre) {
    const Term& left = call.args[0];
    const Term& right = call.args[1];
    std::uint64_t from = event_mark(cg);
    bool boolean = is_boolean_shaped(left) && is_boolean_shaped(right);
    PEL_ASSIGN(std::string left_text, boolean ? emit_operand(cg, left, pre) : emit_expr(cg, left, pre));
    Lines right_pre;
    // Clears the flag for the right operand alone; `finish` reports whether its emission set it.
    auto awaited = enter(cg.scratch.awaited, false);
    PEL_ASSIGN(std::string right_text, boolean ? emit_operand(cg, right, right_pre) : emit_expr(cg, right, right_pre));
    // Python refuses `await` inside the helper's lambda.
    bool right_awaits = awaited.finish();
    // Example: `a and f(x)` with `a` not boolean-shaped and no statements or awaits on the right
    // gives "_pel_and(a, lambda: f(x))", which also records the truthy helper.
    if (right_pre.empty() && (boolean || !right_awaits)) {
        if (boolean) return left_text + " " + name + " " + right_text;
        cg.record.helpers.insert("truthy");
        cg.record.helpers.insert(name);
        return "_pel_" + name + "(" + left_text + ", lambda: " + right_text + ")";
    }
    // The right operand needs statements of its own, or awaits; it must run only when the left value
    // asks for it, so the whole operator becomes a conditional assignment.
    hoist_events(cg, from);
    std::size_t index = cg.fresh_tmp("tmp");
    const std::string& tmp = cg.scratch.temps[index];
    // Example: `x or await y` becomes "t = x", then "if not _pel_truthy(t):" with the right
    // operand's statements and "t = (await y)" indented beneath it, where `t` is the fresh
    // temporary.
    pre.push_back(tmp + " = " + left_text);
    std::string test = tmp;
    // A boolean-shaped left value is tested bare; any other value goes through the truthy helper.
    if (!is_boolean_shaped(left)) {
        cg.record.helpers.insert("truthy");
        test = "_pel_truthy(" + tmp + ")";
    }
    pre.push_back((name == "and" ? "if " : "if not ") + test + ":");
    right_pre.push_back(tmp + " = " + right_text);
    push_indented(pre, std::move(right_pre));
    return tmp;
}

// `args[0]` is the map and `args[1]` a list of pairs. The base is gathered first and each pair's
// value after it, in source order. Items that are not pairs are skipped both when gathering and
// when writing, so `next` stays aligned with the texts. The result is "{**base, 'k': v}", and in a
// Python dict display a later key overrides the same key from the base.
Result<std::string> emit_map_update(Codegen& cg, const Call& call, Lines& pre) {
    OperandOrder order(cg, pre);
    PEL_TRY(order.add_operand(call.args[0]));
    const ast::List* fields = call.args[1].as<ast::List>();
    if (!fields) return cg.error(call.span, "map updates need field: value pairs");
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

// `args[0]` names the module, `args[1]` is the struct value and `args[2]` holds the fields. The
// module and the field names are checked before any operand is emitted. Python's
// `dataclasses.replace` returns a copy with the given fields changed. `texts[0]` is the value, and
// the remaining texts are the field values that `struct_fields_text` pairs with the fields.
Result<std::string> emit_struct_update(Codegen& cg, const Call& call, Lines& pre) {
    const ast::Alias* alias = call.args[0].as<ast::Alias>();
    if (!alias) return cg.error(call.span, "struct updates need a module name");
    std::vector<std::string> full = resolve_alias(cg, *alias);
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

// A name that the program defines at any arity, that is not a Python built-in, or that is imported
// keeps its bare text. Only a name that is nothing but a Python built-in is referred to through
// `builtin_ref`.
std::string unknown_function_ref(Codegen& cg, const std::string& python, const FnKey& fn) {
    if (defines_any_arity(cg.decls.functions, fn.first) || !is_python_builtin(python) || imported_function(cg, fn)) {
        return python;
    }
    return builtin_ref(cg, python);
}

namespace {

// The key is the source name and argument count; a private function's Python name gains a leading
// "_". A locally defined function is read as such, or else an imported one is read from its
// module. A call is recorded as missing when it is not defined and is either under `load_use`, or
// neither imported nor ruled out by `may_call_missing_function`. Keyword checks apply only to
// known functions. The arguments are emitted last, into `pre`.
Result<std::string> emit_plain_call(Codegen& cg, const std::string& name, const Call& call, Lines& pre) {
    std::string fn = map_ident(name);
    if (cg.decls.private_fns.contains(FnKey{name, call.args.size()})) fn.insert(fn.begin(), '_');
    FnKey key{name, call.args.size()};
    bool defined = cg.decls.functions.contains(key);
    const ImportedModule* imported = defined ? nullptr : imported_function(cg, key);
    std::string callee = unknown_function_ref(cg, fn, key);
    if (defined) {
        read_function(cg, fn);
    } else if (imported) {
        read_imported_function(cg, fn, key, imported->name, call.span);
    }
    if (!defined && (cg.scratch.load_use || (!imported && may_call_missing_function(cg, fn, name)))) {
        cg.record.missing_functions.push_back(
            {fn, name + "/" + std::to_string(key.second), name, key.second, false, false, cg.scratch.load_use, call.span});
    }
    if (defined || imported) note_keyword_call(cg, nullptr, name, call.args, call.span);
    note_call(cg);
    PEL_ASSIGN(std::string args, emit_args(cg, call.args, pre, call.span));
    return callee + "(" + args + ")";
}

// Reserves once for all three parts, so the concatenation allocates a single time.
std::string wrap(std::string_view before, const std::string& text, std::string_view after) {
    std::string out;
    out.reserve(before.size() + text.size() + after.size());
    out += before;
    out += text;
    out += after;
    return out;
}

}  // namespace

// Goes through `classify`, so "@" names and one-argument "~" names are never plain, even though
// they have no rule in the table.
bool is_plain_call(std::string_view name, std::size_t argc) { return classify(name, argc) == CallKind::Plain; }

namespace {

// Whether a call of this kind is a built-in function of fixed arity whose Python is an expression of its
// arguments alone.
bool is_pure_function(CallKind kind) {
    // Shared by `builtin_functions` and `applies_to_arguments`.
    switch (kind) {
    case CallKind::IntDiv:
    case CallKind::Rem:
    case CallKind::Len:
    case CallKind::Head:
    case CallKind::Tail:
    case CallKind::Elem:
    case CallKind::IsNil:
    case CallKind::IsInstance:
    case CallKind::Callable:
    case CallKind::ToString:
    case CallKind::Inspect:
    case CallKind::Trunc: return true;
    default: return false;
    }
}

}  // namespace

// Built once, on first use, as a function-local static, in the order of `kCallRules`. It holds,
// for example, "div"/2, "length"/1, "abs"/1 and "max"/2, with their arities taken from the rules.
const std::vector<FnKey>& builtin_functions() {
    static const std::vector<FnKey> functions = [] {
        std::vector<FnKey> found;
        for (const CallRule& rule : kCallRules) {
            // "//" is an operator, not a name.
            bool named = is_pure_function(rule.kind) || rule.kind == CallKind::PyBuiltin;
            if (named && rule.name.front() != '/') found.emplace_back(std::string(rule.name), rule.argc);
        }
        return found;
    }();
    return functions;
}

namespace {

// Whether a call of this kind is an expression of its arguments alone, which a lambda can apply.
bool applies_to_arguments(CallKind kind) {
    // Adds the operator kinds to the pure functions; every one of these compiles from its
    // arguments' texts alone.
    switch (kind) {
    case CallKind::Binary:
    case CallKind::Range:
    case CallKind::Not:
    case CallKind::AndOr:
    case CallKind::Negate: return true;
    default: return is_pure_function(kind);
    }
}

}  // namespace

// The kind is classified at the written arity, so `&-/1` captures Negate, `&-/2` captures Binary,
// and a name with no rule at that arity returns an empty optional for the caller to treat as an
// ordinary function. The lambda's parameters are `_pel_cap1` to `_pel_capN`, and the body is
// compiled through `emit_call_expr` like a direct call on those names, so a capture and a call
// produce the same operator text.
Result<std::optional<std::string>> capture_builtin(Codegen& cg, const std::string& name, std::uint64_t arity, Span at) {
    using Captured = std::optional<std::string>;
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
    for (std::uint64_t i = 1; i <= arity; ++i) {
        params.push_back("_pel_cap" + std::to_string(i));
        args.push_back(ast::Var{params.back(), std::nullopt});
    }
    Lines pre;  // stays empty: the arguments are plain names
    PEL_ASSIGN(std::string body, emit_call_expr(cg, Call{ast::Name{name}, std::move(args), at}, pre));
    return Captured("lambda " + lambda_params(params, {}) + ": " + body);
}

bool is_infix_operator(std::string_view name) { return one_of(kInfixOperators, name); }

// True only when the first "(" closes at the last byte. Example: "(a + b)" is true; "(a) + (b)"
// returns to depth 0 at index 2, which is not the end, so it is false. Quoted literals are skipped
// along with their backslash escapes. A ")" seen at depth 0 means the text is unbalanced, and the
// answer is false.
bool wholly_enclosed(std::string_view text) {
    if (text.size() < 2 || text.front() != '(' || text.back() != ')') return false;
    std::size_t depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"' || c == '\'') {
            // Skip the literal: parentheses inside it are text.
            for (++i; i < text.size() && text[i] != c; ++i) {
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

// In Python a member access straight after an integer literal reads as a float literal, so numbers
// are enclosed. So are operator results and lambdas, whose body would otherwise take the access.
bool needs_parens_as_base(const Term& term, std::string_view text) {
    if (term.is<ast::Int>() || term.is<ast::Float>()) return true;
    if (is_operator_call(term, kBaseOperators) || is_unary_operator_call(term)) return true;
    return is_lambda_text(text);
}

// Unary minus binds tighter than every operator generated here, so it stands bare as an operand;
// `not` binds looser than comparisons and would take the whole expression with it.
Result<std::string> emit_operand(Codegen& cg, const Term& term, Lines& pre) {
    // Example: the right operand of `a - (b + c)` is emitted as "b + c" and enclosed, giving "a -
    // (b + c)". A text already wholly enclosed is not wrapped twice. A lambda is always enclosed,
    // since its body would otherwise extend over the rest of the expression.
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
    Result<std::string> text = emit_operand(cg, term, pre);
    if (text.ok() && text.value().starts_with('-')) return "(" + std::move(text).value() + ")";
    return text;
}

}  // namespace

Result<std::string> emit_named_call(Codegen& cg, const std::string& name, const Call& call, Lines& pre) {
    const std::vector<Term>& args = call.args;
    CallKind kind = classify(name, args.size());
    switch (kind) {
    case CallKind::Binary: {
        OperandOrder order(cg, pre);
        PEL_TRY(order.add_operand(args[0]));
        PEL_TRY(order.add_operand(args[1]));
        // "++" and "<>" both become Python "+", which joins lists and strings.
        std::string_view op = (name == "++" || name == "<>") ? std::string_view("+") : std::string_view(name);
        return order.texts()[0] + " " + std::string(op) + " " + order.texts()[1];
    }
    // The upper bound is inclusive: `1..3` gives "range(1, (3) + 1)", that is 1, 2 and 3.
    case CallKind::Range: {
        std::string range = builtin_ref(cg, "range");
        OperandOrder order(cg, pre);
        PEL_TRY(order.add(args[0]));
        PEL_TRY(order.add(args[1]));
        return range + "(" + order.texts()[0] + ", (" + order.texts()[1] + ") + 1)";
    }
    // "div" and "//" both compile to `_pel_div`, and "rem" compiles to `_pel_rem`; both helpers
    // are recorded under the name "intdiv".
    case CallKind::IntDiv:
    case CallKind::Rem: {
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
    // Setting `awaited` is what lets `emit_and_or` see that its right operand awaits.
    case CallKind::Await: {
        if (!cg.scratch.in_async) {
            return cg.error(call.span,
                         "await is legal only in the body of an async def — a fn closure is synchronous and cannot "
                         "await (LDR-0030-R002/R003)");
        }
        PEL_ASSIGN(std::string value, emit_primary(cg, args[0], pre));
        note_call(cg);
        cg.scratch.awaited = true;
        return wrap("(await ", value, ")");
    }
    case CallKind::AndOr: return emit_and_or(cg, name, call, pre);
    // A literal operand is folded: the negation of the integer 5 gives "-5", with no parentheses.
    case CallKind::Negate: {
        if (const ast::Int* n = args[0].as<ast::Int>()) return "-" + std::to_string(n->value);
        if (const ast::Float* f = args[0].as<ast::Float>()) return "-" + float_literal(cg, f->value);
        PEL_ASSIGN(std::string value, emit_expr(cg, args[0], pre));
        return wrap("-(", value, ")");
    }
    case CallKind::Sigil: return emit_sigil(cg, name, call, pre);
    case CallKind::AnnotationOnly: return cg.error(call.span, "'::' is only valid inside @spec (LDR-0017-R001)");
    case CallKind::TypeUnion: return cg.error(call.span, "'|' outside patterns is the @spec union operator (LDR-0017-R001)");
    case CallKind::Match: return hoist_statement(cg, call, "m", pre);
    // The attribute must be declared in the module; its read compiles to the attribute's mapped
    // identifier.
    case CallKind::AttributeRead: {
        std::string attr = attribute_name(name);
        if (!cg.decls.attributes.contains(attr)) return cg.error(call.span, "undefined module attribute @" + attr + " (LDR-0004-R011)");
        return map_ident(attr);
    }
    case CallKind::AttributeWithArgs:
        return cg.error(call.span, "a module attribute read takes no arguments: `" + name +
                                    "` is set only by a statement of the module body");
    // Runs the same checks as a struct update, but as a literal, and then calls the class with
    // keyword arguments.
    case CallKind::Struct: {
        const ast::Alias* alias = args[0].as<ast::Alias>();
        if (!alias) return cg.error(call.span, "struct literals need a module name");
        std::vector<std::string> full = resolve_alias(cg, *alias);
        PEL_TRY(check_module_known(cg, full, call.span));
        PEL_TRY(check_struct_fields(cg, full, args[1], call.span, StructUse::Literal));
        std::string cls = struct_ref(cg, *alias);
        PEL_ASSIGN(std::string fields, emit_struct_kwargs(cg, args[1], pre, call.span));
        return cls + "(" + fields + ")";
    }
    case CallKind::MapUpdate: return emit_map_update(cg, call, pre);
    case CallKind::StructUpdate: return emit_struct_update(cg, call, pre);
    // `length`, `map_size` and `tuple_size` all compile to Python's `len`.
    case CallKind::Len: {
        std::string len = builtin_ref(cg, "len");
        PEL_ASSIGN(std::string value, emit_expr(cg, args[0], pre));
        return wrap(len + "(", value, ")");
    }
    case CallKind::Head: {
        PEL_ASSIGN(std::string value, emit_primary(cg, args[0], pre));
        return value + "[0]";
    }
    case CallKind::Tail: {
        // A slice of an empty list is empty: the helper fails first, as `hd` does.
        cg.record.helpers.insert("tl");
        PEL_ASSIGN(std::string value, emit_expr(cg, args[0], pre));
        return wrap("_pel_tl(", value, ")");
    }
    // Example: `elem(t, 1)` gives "t[1]", while `elem(t, i)` gives "_pel_elem(t, i)".
    case CallKind::Elem: {
        // Python counts a negative index from the end: an index that is not a literal of at least 0
        // goes through the helper, which refuses one.
        const ast::Int* literal = args[1].as<ast::Int>();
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
    // `is_binary` and `is_atom` both test for `str`, so neither can tell a string from an atom.
    case CallKind::IsInstance: {
        std::string isinstance = builtin_ref(cg, "isinstance");
        std::string type = builtin_ref(cg, find_named(kTypeChecks, name)->text);
        PEL_ASSIGN(std::string value, emit_expr(cg, args[0], pre));
        return isinstance + "(" + value + ", " + type + ")";
    }
    // Python's `int` truncates toward zero, so trunc of -2.5 is -2.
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
    // A block of one expression compiles as that expression, without a temporary.
    case CallKind::Block:
        if (args.size() == 1) return emit_expr(cg, args[0], pre);
        return hoist_statement(cg, call, "tmp", pre);
    case CallKind::Raise: return emit_raise_value(cg, call, pre);
    // The flag stays false only while the fn is emitted, so an `await` inside its body is refused.
    case CallKind::Fn: {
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
    case CallKind::NotInLanguage: return cg.error(call.span, "'" + name + "' is not part of the v0 surface (LDR-0001-R007)");
    case CallKind::Plain: break;
    }
    // A module-level statement name used as a call is refused, unless the program defines a
    // function with that name and argument count.
    if (one_of(kModuleLevelForms, name) && !cg.decls.functions.contains(FnKey{name, args.size()})) {
        return cg.error(call.span, "`" + name + "` belongs at module level, as a statement of the module body");
    }
    return emit_plain_call(cg, name, call, pre);
}

}  // namespace pel::codegen
